/*
 * Sorts alerts into a fixed table of hazards and into the four kinds. The constants feed
 * groupsTable, whose groups are flattened into one hazard list; the key list and both lookup maps
 * are built from that list, and the categories point back into the groups. An alert's hazard comes
 * from its phenomena code first and its event name second, ending at "other"; its kind comes from
 * the significance letter, else from the last word of the event. The shared tables are built once,
 * on first use, and then stay unchanged, which keeps the views and pointers into them valid.
 */
#include "app/models/alerts/alert_hazards.h"

#include <algorithm>
#include <map>
#include <set>

#include "app/models/warning_text/pattern.h"
#include "app/models/warning_text/text.h"

namespace hv {

namespace {

// clang-format off
constexpr std::string_view c_tornado[] = {"TO"};
// An e_ array lists event names without their final kind word, because hvHazardKeyOf cuts that
// word off before it looks a name up: "Tornado Warning" and "Tornado Watch" both arrive here as
// "Tornado".
constexpr std::string_view e_tornado[] = {"Tornado"};
// A k_ array holds the kinds listed for the hazard. The lookups below do not read it, so a hazard
// can be returned for an alert whose kind is missing from its list.
constexpr AlertKind k_tornado[] = {AlertKind::warning, AlertKind::watch};
// A c_ array lists codes in upper case, the form hvHazardKeyOf gives a phenomena code before the
// search; a lower-case entry would not be found.
constexpr std::string_view c_severe_thunderstorm[] = {"SV"};
constexpr std::string_view e_severe_thunderstorm[] = {"Severe Thunderstorm"};
constexpr AlertKind k_severe_thunderstorm[] = {AlertKind::warning, AlertKind::watch};
constexpr std::string_view c_extreme_wind[] = {"EW"};
constexpr std::string_view e_extreme_wind[] = {"Extreme Wind"};
constexpr AlertKind k_extreme_wind[] = {AlertKind::warning};
// C++ has no zero-length arrays, so a hazard without codes gets an empty span and is reached by
// event name alone. A "Severe Weather Statement" that carries the code SV therefore ends as
// severe-thunderstorm, since the code is tried first.
constexpr std::span<const std::string_view> c_severe_weather_statement;
constexpr std::string_view e_severe_weather_statement[] = {"Severe Weather"};
constexpr AlertKind k_severe_weather_statement[] = {AlertKind::statement};
constexpr std::string_view c_flash_flood[] = {"FF"};
constexpr std::string_view e_flash_flood[] = {"Flash Flood"};
constexpr AlertKind k_flash_flood[] = {AlertKind::warning, AlertKind::watch, AlertKind::statement};
// Several codes may lead to one hazard, and each gets its own entry in byCode. A code should stand
// under one hazard only, since byCode keeps the first it meets.
constexpr std::string_view c_flood[] = {"FA", "FL"};
// Names are compared whole, not searched for inside the event, so "Flood" does not take "Flash
// Flood" or "Coastal Flood" away from their own hazards.
constexpr std::string_view e_flood[] = {"Flood"};
constexpr AlertKind k_flood[] = {AlertKind::warning, AlertKind::watch, AlertKind::advisory, AlertKind::statement};
constexpr std::string_view c_coastal_flood[] = {"CF"};
constexpr std::string_view e_coastal_flood[] = {"Coastal Flood"};
constexpr AlertKind k_coastal_flood[] = {AlertKind::warning, AlertKind::watch, AlertKind::advisory, AlertKind::statement};
constexpr std::string_view c_lakeshore_flood[] = {"LS"};
constexpr std::string_view e_lakeshore_flood[] = {"Lakeshore Flood"};
constexpr AlertKind k_lakeshore_flood[] = {AlertKind::warning, AlertKind::watch, AlertKind::advisory, AlertKind::statement};
constexpr std::string_view c_hydrologic_outlook[] = {"HY"};
// An outlook ends in none of the four kind words, so nothing is cut off and the full name has to
// stand here. Without a significance letter hvKindOf calls it a statement, which agrees with the
// list below.
constexpr std::string_view e_hydrologic_outlook[] = {"Hydrologic Outlook"};
constexpr AlertKind k_hydrologic_outlook[] = {AlertKind::statement};
constexpr std::string_view c_blizzard[] = {"BZ"};
constexpr std::string_view e_blizzard[] = {"Blizzard"};
constexpr AlertKind k_blizzard[] = {AlertKind::warning};
constexpr std::string_view c_winter_storm[] = {"WS"};
constexpr std::string_view e_winter_storm[] = {"Winter Storm"};
constexpr AlertKind k_winter_storm[] = {AlertKind::warning, AlertKind::watch};
constexpr std::string_view c_winter_weather[] = {"WW", "SN", "HS", "IP", "ZR", "BS", "SB"};
// Each wording needs its own entry: "Heavy Snow" folds to heavysnow and would not be found through
// "Snow".
constexpr std::string_view e_winter_weather[] = {"Winter Weather", "Freezing Rain", "Sleet", "Snow", "Heavy Snow", "Blowing Snow"};
constexpr AlertKind k_winter_weather[] = {AlertKind::advisory};
constexpr std::string_view c_ice_storm[] = {"IS"};
constexpr std::string_view e_ice_storm[] = {"Ice Storm"};
constexpr AlertKind k_ice_storm[] = {AlertKind::warning};
constexpr std::string_view c_lake_effect_snow[] = {"LE", "LB"};
constexpr std::string_view e_lake_effect_snow[] = {"Lake Effect Snow"};
constexpr AlertKind k_lake_effect_snow[] = {AlertKind::warning};
constexpr std::string_view c_snow_squall[] = {"SQ"};
constexpr std::string_view e_snow_squall[] = {"Snow Squall"};
constexpr AlertKind k_snow_squall[] = {AlertKind::warning};
constexpr std::span<const std::string_view> c_avalanche;
constexpr std::string_view e_avalanche[] = {"Avalanche"};
constexpr AlertKind k_avalanche[] = {AlertKind::warning, AlertKind::watch, AlertKind::advisory};
constexpr std::string_view c_extreme_heat[] = {"XH", "EH"};
// Two wordings of one hazard. The action table in alert_actions.cc also has a row for each of the
// two warnings, because it compares full event names.
constexpr std::string_view e_extreme_heat[] = {"Extreme Heat", "Excessive Heat"};
constexpr AlertKind k_extreme_heat[] = {AlertKind::warning, AlertKind::watch};
constexpr std::string_view c_heat[] = {"HT"};
constexpr std::string_view e_heat[] = {"Heat"};
constexpr AlertKind k_heat[] = {AlertKind::advisory};
constexpr std::string_view c_extreme_cold[] = {"EC", "WC"};
constexpr std::string_view e_extreme_cold[] = {"Extreme Cold", "Wind Chill"};
constexpr AlertKind k_extreme_cold[] = {AlertKind::warning, AlertKind::watch};
constexpr std::string_view c_cold_weather[] = {"CW"};
constexpr std::string_view e_cold_weather[] = {"Cold Weather"};
constexpr AlertKind k_cold_weather[] = {AlertKind::advisory};
constexpr std::string_view c_freeze[] = {"FZ", "HZ"};
constexpr std::string_view e_freeze[] = {"Freeze", "Hard Freeze"};
constexpr AlertKind k_freeze[] = {AlertKind::warning, AlertKind::watch};
constexpr std::string_view c_frost[] = {"FR"};
constexpr std::string_view e_frost[] = {"Frost"};
constexpr AlertKind k_frost[] = {AlertKind::advisory};
constexpr std::string_view c_high_wind[] = {"HW"};
constexpr std::string_view e_high_wind[] = {"High Wind"};
constexpr AlertKind k_high_wind[] = {AlertKind::warning, AlertKind::watch};
constexpr std::string_view c_wind[] = {"WI"};
constexpr std::string_view e_wind[] = {"Wind"};
constexpr AlertKind k_wind[] = {AlertKind::advisory};
constexpr std::string_view c_lake_wind[] = {"LW"};
constexpr std::string_view e_lake_wind[] = {"Lake Wind"};
constexpr AlertKind k_lake_wind[] = {AlertKind::advisory};
constexpr std::string_view c_red_flag[] = {"FW"};
// "Fire Weather Watch" loses its last word and is found here, while "Fire Warning" comes down to
// "Fire" and goes to the next hazard.
constexpr std::string_view e_red_flag[] = {"Red Flag", "Fire Weather"};
constexpr AlertKind k_red_flag[] = {AlertKind::warning, AlertKind::watch};
constexpr std::span<const std::string_view> c_fire_warning;
constexpr std::string_view e_fire_warning[] = {"Fire"};
constexpr AlertKind k_fire_warning[] = {AlertKind::warning};
constexpr std::span<const std::string_view> c_extreme_fire_danger;
constexpr std::string_view e_extreme_fire_danger[] = {"Extreme Fire Danger"};
constexpr AlertKind k_extreme_fire_danger[] = {AlertKind::statement};
constexpr std::string_view c_dense_smoke[] = {"SM", "MS"};
constexpr std::string_view e_dense_smoke[] = {"Dense Smoke"};
constexpr AlertKind k_dense_smoke[] = {AlertKind::advisory};
constexpr std::span<const std::string_view> c_air_quality;
// "Alert" is not one of the kind words that are cut off, so it has to stay in the name, as in
// "Blue Alert" further down.
constexpr std::string_view e_air_quality[] = {"Air Quality Alert"};
constexpr AlertKind k_air_quality[] = {AlertKind::statement};
constexpr std::string_view c_air_stagnation[] = {"AS"};
constexpr std::string_view e_air_stagnation[] = {"Air Stagnation"};
constexpr AlertKind k_air_stagnation[] = {AlertKind::advisory};
constexpr std::string_view c_dense_fog[] = {"FG", "MF"};
constexpr std::string_view e_dense_fog[] = {"Dense Fog"};
constexpr AlertKind k_dense_fog[] = {AlertKind::advisory};
constexpr std::string_view c_freezing_fog[] = {"ZF"};
constexpr std::string_view e_freezing_fog[] = {"Freezing Fog"};
constexpr AlertKind k_freezing_fog[] = {AlertKind::advisory};
constexpr std::string_view c_blowing_dust[] = {"DU"};
// The short form "Dust" catches a "Dust Advisory"; a "Dust Storm Warning" leaves "Dust Storm",
// which is the separate hazard below.
constexpr std::string_view e_blowing_dust[] = {"Blowing Dust", "Dust"};
constexpr AlertKind k_blowing_dust[] = {AlertKind::warning, AlertKind::advisory};
constexpr std::string_view c_dust_storm[] = {"DS"};
constexpr std::string_view e_dust_storm[] = {"Dust Storm"};
constexpr AlertKind k_dust_storm[] = {AlertKind::warning};
constexpr std::string_view c_special_marine[] = {"MA"};
constexpr std::string_view e_special_marine[] = {"Special Marine", "Marine Weather"};
constexpr AlertKind k_special_marine[] = {AlertKind::warning, AlertKind::statement};
constexpr std::string_view c_small_craft[] = {"SC", "SI", "SW", "RB"};
constexpr std::string_view e_small_craft[] = {"Small Craft"};
constexpr AlertKind k_small_craft[] = {AlertKind::advisory};
constexpr std::string_view c_brisk_wind[] = {"BW"};
constexpr std::string_view e_brisk_wind[] = {"Brisk Wind"};
constexpr AlertKind k_brisk_wind[] = {AlertKind::advisory};
constexpr std::string_view c_gale[] = {"GL"};
constexpr std::string_view e_gale[] = {"Gale"};
constexpr AlertKind k_gale[] = {AlertKind::warning, AlertKind::watch};
constexpr std::string_view c_marine_storm[] = {"SR"};
// A bare "Storm Warning" is the marine one. The winter, ice and tropical storms carry their first
// word in their own names and so stay apart.
constexpr std::string_view e_marine_storm[] = {"Storm"};
constexpr AlertKind k_marine_storm[] = {AlertKind::warning, AlertKind::watch};
constexpr std::string_view c_hurricane_force_wind[] = {"HF"};
constexpr std::string_view e_hurricane_force_wind[] = {"Hurricane Force Wind"};
constexpr AlertKind k_hurricane_force_wind[] = {AlertKind::warning, AlertKind::watch};
constexpr std::string_view c_hazardous_seas[] = {"SE"};
// The final "s" is dropped on both sides: this entry and an incoming "Hazardous Seas Warning" both
// become hazardoussea.
constexpr std::string_view e_hazardous_seas[] = {"Hazardous Seas"};
constexpr AlertKind k_hazardous_seas[] = {AlertKind::warning, AlertKind::watch};
constexpr std::string_view c_high_surf[] = {"SU"};
constexpr std::string_view e_high_surf[] = {"High Surf"};
constexpr AlertKind k_high_surf[] = {AlertKind::warning, AlertKind::advisory};
constexpr std::string_view c_rip_currents[] = {"RP"};
// The singular is enough, because a "Rip Currents Statement" loses its kind word and then its
// final "s" and also comes to ripcurrent.
constexpr std::string_view e_rip_currents[] = {"Rip Current"};
constexpr AlertKind k_rip_currents[] = {AlertKind::statement};
constexpr std::string_view c_beach_hazards[] = {"BH"};
constexpr std::string_view e_beach_hazards[] = {"Beach Hazards"};
constexpr AlertKind k_beach_hazards[] = {AlertKind::statement};
constexpr std::string_view c_freezing_spray[] = {"UP"};
constexpr std::string_view e_freezing_spray[] = {"Freezing Spray", "Heavy Freezing Spray"};
constexpr AlertKind k_freezing_spray[] = {AlertKind::warning, AlertKind::watch, AlertKind::advisory};
constexpr std::string_view c_low_water[] = {"LO"};
constexpr std::string_view e_low_water[] = {"Low Water"};
constexpr AlertKind k_low_water[] = {AlertKind::advisory};
constexpr std::string_view c_hurricane[] = {"HU", "HI"};
constexpr std::string_view e_hurricane[] = {"Hurricane"};
constexpr AlertKind k_hurricane[] = {AlertKind::warning, AlertKind::watch};
constexpr std::string_view c_tropical_storm[] = {"TR", "TI"};
constexpr std::string_view e_tropical_storm[] = {"Tropical Storm"};
constexpr AlertKind k_tropical_storm[] = {AlertKind::warning, AlertKind::watch};
constexpr std::string_view c_typhoon[] = {"TY"};
constexpr std::string_view e_typhoon[] = {"Typhoon"};
constexpr AlertKind k_typhoon[] = {AlertKind::warning, AlertKind::watch};
constexpr std::string_view c_storm_surge[] = {"SS"};
constexpr std::string_view e_storm_surge[] = {"Storm Surge"};
constexpr AlertKind k_storm_surge[] = {AlertKind::warning, AlertKind::watch};
constexpr std::span<const std::string_view> c_tropical_cyclone_statement;
// This is what remains of "Tropical Cyclone Local Statement" once the kind word is cut. The entry
// looks clipped but must stay so to match.
constexpr std::string_view e_tropical_cyclone_statement[] = {"Tropical Cyclone Local"};
constexpr AlertKind k_tropical_cyclone_statement[] = {AlertKind::statement};
constexpr std::string_view c_tsunami[] = {"TS"};
constexpr std::string_view e_tsunami[] = {"Tsunami"};
constexpr AlertKind k_tsunami[] = {AlertKind::warning, AlertKind::watch, AlertKind::advisory};
constexpr std::string_view c_ashfall[] = {"AF", "MH"};
constexpr std::string_view e_ashfall[] = {"Ashfall"};
constexpr AlertKind k_ashfall[] = {AlertKind::warning, AlertKind::advisory};
constexpr std::span<const std::string_view> c_volcano;
constexpr std::string_view e_volcano[] = {"Volcano"};
constexpr AlertKind k_volcano[] = {AlertKind::warning};
constexpr std::span<const std::string_view> c_earthquake;
constexpr std::string_view e_earthquake[] = {"Earthquake"};
constexpr AlertKind k_earthquake[] = {AlertKind::warning};
constexpr std::span<const std::string_view> c_telephone_outage;
// Folding keeps letters only, so the number takes no part in the match: this entry is stored as
// telephoneoutage.
constexpr std::string_view e_telephone_outage[] = {"911 Telephone Outage"};
constexpr AlertKind k_telephone_outage[] = {AlertKind::statement};
constexpr std::span<const std::string_view> c_blue_alert;
constexpr std::string_view e_blue_alert[] = {"Blue Alert"};
constexpr AlertKind k_blue_alert[] = {AlertKind::statement};
constexpr std::span<const std::string_view> c_child_abduction;
constexpr std::string_view e_child_abduction[] = {"Child Abduction Emergency"};
constexpr AlertKind k_child_abduction[] = {AlertKind::statement};
constexpr std::span<const std::string_view> c_civil_danger;
constexpr std::string_view e_civil_danger[] = {"Civil Danger"};
constexpr AlertKind k_civil_danger[] = {AlertKind::warning};
constexpr std::span<const std::string_view> c_civil_emergency;
constexpr std::string_view e_civil_emergency[] = {"Civil Emergency Message"};
constexpr AlertKind k_civil_emergency[] = {AlertKind::statement};
constexpr std::span<const std::string_view> c_evacuation;
constexpr std::string_view e_evacuation[] = {"Evacuation Immediate"};
constexpr AlertKind k_evacuation[] = {AlertKind::statement};
constexpr std::span<const std::string_view> c_hazardous_materials;
constexpr std::string_view e_hazardous_materials[] = {"Hazardous Materials"};
constexpr AlertKind k_hazardous_materials[] = {AlertKind::warning};
constexpr std::span<const std::string_view> c_law_enforcement;
constexpr std::string_view e_law_enforcement[] = {"Law Enforcement"};
constexpr AlertKind k_law_enforcement[] = {AlertKind::warning};
constexpr std::span<const std::string_view> c_local_area_emergency;
constexpr std::string_view e_local_area_emergency[] = {"Local Area Emergency"};
constexpr AlertKind k_local_area_emergency[] = {AlertKind::statement};
constexpr std::span<const std::string_view> c_nuclear_power_plant;
constexpr std::string_view e_nuclear_power_plant[] = {"Nuclear Power Plant"};
constexpr AlertKind k_nuclear_power_plant[] = {AlertKind::warning};
constexpr std::span<const std::string_view> c_radiological_hazard;
constexpr std::string_view e_radiological_hazard[] = {"Radiological Hazard"};
constexpr AlertKind k_radiological_hazard[] = {AlertKind::warning};
constexpr std::span<const std::string_view> c_shelter_in_place;
constexpr std::string_view e_shelter_in_place[] = {"Shelter In Place"};
constexpr AlertKind k_shelter_in_place[] = {AlertKind::warning};
constexpr std::span<const std::string_view> c_special_weather_statement;
constexpr std::string_view e_special_weather_statement[] = {"Special Weather"};
constexpr AlertKind k_special_weather_statement[] = {AlertKind::statement};
constexpr std::span<const std::string_view> c_hazardous_weather_outlook;
constexpr std::string_view e_hazardous_weather_outlook[] = {"Hazardous Weather Outlook"};
constexpr AlertKind k_hazardous_weather_outlook[] = {AlertKind::statement};
constexpr std::span<const std::string_view> c_short_term_forecast;
constexpr std::string_view e_short_term_forecast[] = {"Short Term Forecast"};
constexpr AlertKind k_short_term_forecast[] = {AlertKind::statement};
constexpr std::span<const std::string_view> c_administrative;
// "Test" matches an event that is just that word, with or without a kind word after it, and not
// every event that contains it.
constexpr std::string_view e_administrative[] = {"Administrative Message", "Test"};
constexpr AlertKind k_administrative[] = {AlertKind::statement};
constexpr std::span<const std::string_view> c_other;
// No code and no name leads here. The hazard is returned only by the fallbacks in hvHazardKeyOf,
// which spell its key as a literal, so the key "other" in the table and those literals must stay
// the same.
constexpr std::span<const std::string_view> e_other;
constexpr AlertKind k_other[] = {AlertKind::warning, AlertKind::watch, AlertKind::advisory, AlertKind::statement};

// The master table: a group has a key, a label and its hazards, and a hazard has a key, a label,
// codes, event names and kinds, in that order. The order of rows is also the order of hvHazards
// and hvHazardKeys. Group keys and hazard keys are separate sets: "flood" and "wind" each name
// both a group and a hazard. A new group must also be named in hvHazardCategories, or its hazards
// appear in no category.
const std::vector<HvHazardGroup>& groupsTable() {
  static const std::vector<HvHazardGroup> groups{
      {"convective", "Thunderstorms and tornadoes", {{"tornado", "Tornado", c_tornado, e_tornado, k_tornado},
       {"severe-thunderstorm", "Severe thunderstorm", c_severe_thunderstorm, e_severe_thunderstorm, k_severe_thunderstorm},
       {"extreme-wind", "Extreme wind", c_extreme_wind, e_extreme_wind, k_extreme_wind},
       {"severe-weather-statement", "Severe weather statement", c_severe_weather_statement, e_severe_weather_statement, k_severe_weather_statement}}},
      {"flood", "Flooding", {{"flash-flood", "Flash flood", c_flash_flood, e_flash_flood, k_flash_flood},
       {"flood", "Flood (areal and river)", c_flood, e_flood, k_flood},
       {"coastal-flood", "Coastal flood", c_coastal_flood, e_coastal_flood, k_coastal_flood},
       {"lakeshore-flood", "Lakeshore flood", c_lakeshore_flood, e_lakeshore_flood, k_lakeshore_flood},
       {"hydrologic-outlook", "Hydrologic outlook", c_hydrologic_outlook, e_hydrologic_outlook, k_hydrologic_outlook}}},
      {"winter", "Winter weather", {{"blizzard", "Blizzard", c_blizzard, e_blizzard, k_blizzard},
       {"winter-storm", "Winter storm", c_winter_storm, e_winter_storm, k_winter_storm},
       {"winter-weather", "Winter weather", c_winter_weather, e_winter_weather, k_winter_weather},
       {"ice-storm", "Ice storm", c_ice_storm, e_ice_storm, k_ice_storm},
       {"lake-effect-snow", "Lake effect snow", c_lake_effect_snow, e_lake_effect_snow, k_lake_effect_snow},
       {"snow-squall", "Snow squall", c_snow_squall, e_snow_squall, k_snow_squall},
       {"avalanche", "Avalanche", c_avalanche, e_avalanche, k_avalanche}}},
      {"temperature", "Heat and cold", {{"extreme-heat", "Extreme heat", c_extreme_heat, e_extreme_heat, k_extreme_heat},
       {"heat", "Heat", c_heat, e_heat, k_heat},
       {"extreme-cold", "Extreme cold", c_extreme_cold, e_extreme_cold, k_extreme_cold},
       {"cold-weather", "Cold weather", c_cold_weather, e_cold_weather, k_cold_weather},
       {"freeze", "Freeze", c_freeze, e_freeze, k_freeze},
       {"frost", "Frost", c_frost, e_frost, k_frost}}},
      {"wind", "Wind", {{"high-wind", "High wind", c_high_wind, e_high_wind, k_high_wind},
       {"wind", "Wind", c_wind, e_wind, k_wind},
       {"lake-wind", "Lake wind", c_lake_wind, e_lake_wind, k_lake_wind}}},
      {"fire", "Fire, smoke and air quality", {{"red-flag", "Red flag and fire weather", c_red_flag, e_red_flag, k_red_flag},
       {"fire-warning", "Fire", c_fire_warning, e_fire_warning, k_fire_warning},
       {"extreme-fire-danger", "Extreme fire danger", c_extreme_fire_danger, e_extreme_fire_danger, k_extreme_fire_danger},
       {"dense-smoke", "Dense smoke", c_dense_smoke, e_dense_smoke, k_dense_smoke},
       {"air-quality", "Air quality", c_air_quality, e_air_quality, k_air_quality},
       {"air-stagnation", "Air stagnation", c_air_stagnation, e_air_stagnation, k_air_stagnation}}},
      {"visibility", "Fog and dust", {{"dense-fog", "Dense fog", c_dense_fog, e_dense_fog, k_dense_fog},
       {"freezing-fog", "Freezing fog", c_freezing_fog, e_freezing_fog, k_freezing_fog},
       {"blowing-dust", "Blowing dust", c_blowing_dust, e_blowing_dust, k_blowing_dust},
       {"dust-storm", "Dust storm", c_dust_storm, e_dust_storm, k_dust_storm}}},
      {"marine", "Marine and coastal", {{"special-marine", "Special marine", c_special_marine, e_special_marine, k_special_marine},
       {"small-craft", "Small craft", c_small_craft, e_small_craft, k_small_craft},
       {"brisk-wind", "Brisk wind", c_brisk_wind, e_brisk_wind, k_brisk_wind},
       {"gale", "Gale", c_gale, e_gale, k_gale},
       {"marine-storm", "Storm (marine)", c_marine_storm, e_marine_storm, k_marine_storm},
       {"hurricane-force-wind", "Hurricane force wind", c_hurricane_force_wind, e_hurricane_force_wind, k_hurricane_force_wind},
       {"hazardous-seas", "Hazardous seas", c_hazardous_seas, e_hazardous_seas, k_hazardous_seas},
       {"high-surf", "High surf", c_high_surf, e_high_surf, k_high_surf},
       {"rip-currents", "Rip currents", c_rip_currents, e_rip_currents, k_rip_currents},
       {"beach-hazards", "Beach hazards", c_beach_hazards, e_beach_hazards, k_beach_hazards},
       {"freezing-spray", "Freezing spray", c_freezing_spray, e_freezing_spray, k_freezing_spray},
       {"low-water", "Low water", c_low_water, e_low_water, k_low_water}}},
      {"tropical", "Tropical", {{"hurricane", "Hurricane", c_hurricane, e_hurricane, k_hurricane},
       {"tropical-storm", "Tropical storm", c_tropical_storm, e_tropical_storm, k_tropical_storm},
       {"typhoon", "Typhoon", c_typhoon, e_typhoon, k_typhoon},
       {"storm-surge", "Storm surge", c_storm_surge, e_storm_surge, k_storm_surge},
       {"tropical-cyclone-statement", "Tropical cyclone local statement", c_tropical_cyclone_statement, e_tropical_cyclone_statement, k_tropical_cyclone_statement}}},
      {"geophysical", "Volcanic, seismic and tsunami", {{"tsunami", "Tsunami", c_tsunami, e_tsunami, k_tsunami},
       {"ashfall", "Ashfall", c_ashfall, e_ashfall, k_ashfall},
       {"volcano", "Volcano", c_volcano, e_volcano, k_volcano},
       {"earthquake", "Earthquake", c_earthquake, e_earthquake, k_earthquake}}},
      {"civil", "Public safety and civil emergencies", {{"telephone-outage", "911 telephone outage", c_telephone_outage, e_telephone_outage, k_telephone_outage},
       {"blue-alert", "Blue alert", c_blue_alert, e_blue_alert, k_blue_alert},
       {"child-abduction", "Child abduction emergency", c_child_abduction, e_child_abduction, k_child_abduction},
       {"civil-danger", "Civil danger", c_civil_danger, e_civil_danger, k_civil_danger},
       {"civil-emergency", "Civil emergency message", c_civil_emergency, e_civil_emergency, k_civil_emergency},
       {"evacuation", "Evacuation immediate", c_evacuation, e_evacuation, k_evacuation},
       {"hazardous-materials", "Hazardous materials", c_hazardous_materials, e_hazardous_materials, k_hazardous_materials},
       {"law-enforcement", "Law enforcement", c_law_enforcement, e_law_enforcement, k_law_enforcement},
       {"local-area-emergency", "Local area emergency", c_local_area_emergency, e_local_area_emergency, k_local_area_emergency},
       {"nuclear-power-plant", "Nuclear power plant", c_nuclear_power_plant, e_nuclear_power_plant, k_nuclear_power_plant},
       {"radiological-hazard", "Radiological hazard", c_radiological_hazard, e_radiological_hazard, k_radiological_hazard},
       {"shelter-in-place", "Shelter in place", c_shelter_in_place, e_shelter_in_place, k_shelter_in_place}}},
      {"statements", "Statements and outlooks", {{"special-weather-statement", "Special weather statement", c_special_weather_statement, e_special_weather_statement, k_special_weather_statement},
       {"hazardous-weather-outlook", "Hazardous weather outlook", c_hazardous_weather_outlook, e_hazardous_weather_outlook, k_hazardous_weather_outlook},
       {"short-term-forecast", "Short term forecast", c_short_term_forecast, e_short_term_forecast, k_short_term_forecast},
       {"administrative", "Administrative and test", c_administrative, e_administrative, k_administrative},
       {"other", "Anything else", c_other, e_other, k_other}}}};
  return groups;
}
// clang-format on

// Lower case, letters a to z only, one final "s" dropped: "Beach Hazards" folds to beachhazard.
std::string fold(std::string_view text) {
  std::string out;
  // Lower-casing has to come first, as the test below keeps only a to z. Spaces, hyphens, digits
  // and the bytes of non-ASCII characters are dropped, so "Red-Flag" and "red flag" both give
  // redflag.
  for (char c : wt::lower(text))
    if (c >= 'a' && c <= 'z') out += c;
  // The empty check guards back(), which is undefined on an empty string. Text without letters
  // folds to an empty string, and no name in the table does, so it matches nothing.
  if (!out.empty() && out.back() == 's') out.pop_back();
  return out;
}

// Finds the kind word at the end of an event, in any letter case. White space must stand before
// it, so an event that is just "Warning" does not match and keeps its word. hvHazardKeyOf removes
// the whole match; hvKindOf reads group 1.
const wt::Pattern& significanceSuffix() {
  static const wt::Pattern p(R"(\s+(Warning|Watch|Advisory|Statement)$)", wt::kAnyCase);
  return p;
}

// Maps each code to its hazard's key. The values are views, valid because the hazard list is not
// changed after it is built.
const std::map<std::string, std::string_view, std::less<>>& byCode() {
  static const auto map = [] {
    std::map<std::string, std::string_view, std::less<>> m;
    for (const auto& h : hvHazards())
      for (auto c : h.codes) m.emplace(std::string(c), h.key);
    return m;
  }();
  return map;
}

// Maps folded event names to hazard keys, so a search must fold its text in the same way. If two
// names folded alike, emplace would keep the first and the second hazard could not be reached by
// that name.
const std::map<std::string, std::string_view, std::less<>>& byName() {
  static const auto map = [] {
    std::map<std::string, std::string_view, std::less<>> m;
    for (const auto& h : hvHazards())
      for (auto e : h.events) m.emplace(fold(e), h.key);
    return m;
  }();
  return map;
}

}  // namespace

// The count for single is taken from the member groups, because the parameter g has been moved
// from. Members are initialised in the order of their declaration, so groups must be declared
// before single.
HvHazardCategory::HvHazardCategory(std::string k, std::string l, std::vector<const HvHazardGroup*> g)
    : key(std::move(k)), label(std::move(l)), groups(std::move(g)), single(groups.size() == 1) {
  // Gathers the hazard keys of the groups in order. Each pointer is followed without a check, so
  // none may be null.
  for (const auto* group : groups)
    for (const auto& h : group->hazards) keys.push_back(h.key);
}

const std::vector<HvHazardGroup>& hvHazardGroups() { return groupsTable(); }

const std::vector<HvHazard>& hvHazards() {
  static const auto all = [] {
    std::vector<HvHazard> v;
    // Copies the hazards group by group into one flat list. The first group gives 4 entries and
    // the second 5, so "blizzard", the first hazard of the third group, stands at index 9.
    for (const auto& g : hvHazardGroups()) v.insert(v.end(), g.hazards.begin(), g.hazards.end());
    return v;
  }();
  return all;
}

const std::vector<std::string_view>& hvHazardKeys() {
  static const auto keys = [] {
    std::vector<std::string_view> v;
    for (const auto& h : hvHazards()) v.push_back(h.key);
    return v;
  }();
  return keys;
}

// Three groups become categories of their own and the remaining nine are gathered under "other".
// That is a category key, distinct from the hazard key "other", which is only one of the hazards
// inside it.
const std::vector<HvHazardCategory>& hvHazardCategories() {
  static const auto categories = [] {
    auto group = [](std::string_view key) {
      // The loop variable must be a reference: its address then points into the static table,
      // where a copy's address would dangle after the return.
      for (const auto& g : hvHazardGroups())
        if (g.key == key) return &g;
      // The cast gives both returns the same type, which a lambda with a deduced return type
      // requires. A key that names no group would end here, and the category constructor would
      // then follow the null pointer, so the literals below must equal group keys in the table.
      return static_cast<const HvHazardGroup*>(nullptr);
    };
    std::vector<HvHazardCategory> v;
    v.emplace_back("convective", "Thunderstorms and tornadoes", std::vector{group("convective")});
    v.emplace_back("winter", "Winter weather", std::vector{group("winter")});
    v.emplace_back("tropical", "Tropical", std::vector{group("tropical")});
    std::vector<const HvHazardGroup*> rest;
    for (auto key : {"flood", "temperature", "wind", "fire", "visibility", "marine", "geophysical", "civil",
                     "statements"})
      rest.push_back(group(key));
    v.emplace_back("other", "Everything else", std::move(rest));
    return v;
  }();
  return categories;
}

// Filters a list of hazard keys: unknown ones are dropped, repeats are reduced to the first, and
// the order is kept. {"heat", "abc", "flood", "heat"} gives {"heat", "flood"}.
std::vector<std::string> hvKnownHazards(const std::vector<std::string>& keys) {
  std::vector<std::string> out;
  // Holds views of the strings in keys, which outlives the set, so nothing is copied for the
  // check.
  std::set<std::string_view> seen;
  const auto& known = hvHazardKeys();
  for (const auto& k : keys) {
    if (std::find(known.begin(), known.end(), k) == known.end()) continue;
    if (seen.insert(k).second) out.push_back(k);
  }
  return out;
}

// Names the hazard of an alert and always gives a key of the table. The code wins over the event
// name when both are known, so the wording of the event matters only when the code is absent,
// empty or not listed.
std::string_view hvHazardKeyOf(const std::optional<std::string>& phenomena, std::string_view event) {
  if (phenomena && !phenomena->empty()) {
    // An unlisted code is not an error: the search goes on with the event, so the code "ZZ" with
    // "Flood Watch" still gives "flood".
    auto it = byCode().find(wt::upper(*phenomena));
    if (it != byCode().end()) return it->second;
  }
  const auto trimmed = wt::trim(event);
  if (trimmed.empty()) return "other";
  // "Red Flag Warning" becomes "Red Flag", folds to redflag and gives "red-flag". An event without
  // a kind word at its end passes through unchanged.
  const std::string rest = significanceSuffix().replaceFirst(trimmed, "");
  if (auto it = byName().find(fold(rest)); it != byName().end()) return it->second;
  if (auto it = byName().find(fold(trimmed)); it != byName().end()) return it->second;
  return "other";
}

// Names the kind of an alert. A significance that is present and not empty settles it alone: "W"
// with the event "Flood Watch" is a warning, and the event is not read.
AlertKind hvKindOf(const std::optional<std::string>& significance, std::string_view event) {
  if (significance && !significance->empty()) {
    const std::string s = wt::upper(*significance);
    if (s == "W") return AlertKind::warning;
    if (s == "A") return AlertKind::watch;
    if (s == "Y") return AlertKind::advisory;
    // Any other letter counts as a statement, the lowest rank, rather than falling back to the
    // event's wording.
    return AlertKind::statement;
  }
  auto m = significanceSuffix().find(wt::trim(event));
  // Events with no kind word at the end, such as "Air Quality Alert" or "Evacuation Immediate",
  // count as statements, which is also the kind their rows in the table list.
  if (!m) return AlertKind::statement;
  // The pattern ignores letter case but the captured word keeps the event's own, so it is lowered
  // before the comparisons.
  const std::string word = wt::lower(m->group(1));
  if (word == "warning") return AlertKind::warning;
  if (word == "watch") return AlertKind::watch;
  if (word == "advisory") return AlertKind::advisory;
  return AlertKind::statement;
}

}  // namespace hv
