# The project's version, printed by --version.
target_compile_definitions(${name} PRIVATE HYBRID_VERSION="${PROJECT_VERSION}")
