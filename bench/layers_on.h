#pragma once
// The benches' "every layer on": each toggle the console offers, the wind's particles aside
// (the caller decides on them: they animate).
#include "app/state/radar/radar_console.h"

namespace hv::bench {

inline void turnOnEveryLayerButWind(RadarConsole& radar) {
  if (!radar.lightningWanted()) radar.toggleLightning();
  if (!radar.stations().enabled()) radar.toggleStations();
  if (!radar.buoys().enabled()) radar.toggleBuoys();
  if (!radar.storms().enabled()) radar.toggleStorms();
  if (!radar.outlookOn()) radar.toggleOutlook();
  if (!radar.spotterReportsOn()) radar.toggleSpotterReports();
  if (!radar.lsrOn()) radar.toggleLsr();
  if (!radar.spotterPositionsOn()) radar.toggleSpotterPositions();
  if (!radar.radarSitesOn()) radar.toggleRadarSites();
  if (!radar.placesOn()) radar.togglePlaces();
  if (!radar.satelliteOn()) radar.toggleSatellite();
  if (!radar.temperatureOn()) radar.toggleTemperature();
  if (!radar.rainfallOn()) radar.toggleRainfall();
}

}  // namespace hv::bench
