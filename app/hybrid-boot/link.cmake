# The hot-update code modules resolve the layer's symbols in the player.
set_target_properties(hybrid-boot PROPERTIES ENABLE_EXPORTS ON)
