# The hot-update code modules resolve the layer's symbols in the player.
set_target_properties(hybrid-boot PROPERTIES ENABLE_EXPORTS ON)
# Scene documents and code modules name component types that nothing in the
# player's own sources refers to; every object of the two libraries is linked
# so that all of them register and every layer symbol is there to resolve.
target_link_options(hybrid-boot PRIVATE "LINKER:--whole-archive" "$<TARGET_FILE:hybrid>" "$<TARGET_FILE:host>"
                    "LINKER:--no-whole-archive")
