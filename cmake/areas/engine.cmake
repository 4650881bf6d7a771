# The embedding: project, view and plugin registry.
hv_library(tk_engine
  SOURCES toolkit/engine/engine.cc toolkit/engine/plugin_registry.cc
  LIBS tk_runtime PkgConfig::GTK3 PkgConfig::GMODULE)
target_compile_definitions(tk_engine PRIVATE TK_ASSET_FOLDER="${HV_ASSET_FOLDER}")
