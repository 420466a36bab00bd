# Preview scenes may use any component type of the layer and the host, and a
# registration lives in its own object file: link them all.
target_link_options(hybrid-screens PRIVATE "LINKER:--whole-archive" "$<TARGET_FILE:hybrid>" "$<TARGET_FILE:host>"
                    "LINKER:--no-whole-archive")
