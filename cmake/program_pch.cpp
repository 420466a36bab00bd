// Anchor of the programs' shared precompiled header (see CMakeLists.txt).
