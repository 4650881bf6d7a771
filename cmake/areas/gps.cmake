# The serial GPS receiver: NMEA decoder, the receiver service over libserialport, the device
# position.
hv_library(hv_data_gps
  SOURCES app/data/gps/nmea_decoder.cc app/data/gps/serial_gps_ports.cc
          app/data/gps/serial_gps_session.cc app/data/gps/serial_gps.cc
          app/data/gps/device_location.cc
  LIBS hv_models hv_data_settings tk_runtime fmt::fmt PkgConfig::SERIALPORT PkgConfig::GIO
       Threads::Threads
  APP)

hv_test(gps_nmea_test SOURCES tests/app/data/gps/nmea_decoder_test.cc LIBS hv_data_gps)
hv_test(gps_serial_test SOURCES tests/app/data/gps/serial_gps_test.cc LIBS hv_data_gps)
hv_test(gps_device_location_test SOURCES tests/app/data/gps/device_location_test.cc LIBS hv_data_gps)
hv_test(gps_serial_pty_test
  SOURCES tests/app/data/gps/serial_gps_pty_test.cc tests/app/data/gps/serial_gps_pty.cc
  LIBS hv_data_gps util)

hv_bench(gps_nmea_bench SOURCES bench/gps_nmea_bench.cc LIBS hv_data_gps)
hv_fuzz(gps_nmea_fuzz SOURCES fuzz/gps_nmea_fuzz.cc LIBS hv_data_gps)

target_sources(inspect PRIVATE tools/inspect/nmea_cmd.cc)
target_link_libraries(inspect PRIVATE hv_data_gps)
