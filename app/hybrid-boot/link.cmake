# The demo content of the source tree, found by hybrid-boot --demo.
target_compile_definitions(hybrid-boot PRIVATE HYBRID_SOURCE_DIR_FOR_DEMO="${CMAKE_SOURCE_DIR}")
# The hot-update code modules resolve the layer's symbols in the player.
set_target_properties(hybrid-boot PROPERTIES ENABLE_EXPORTS ON)
