# The Open Dynamics Engine's box-box collider, for oriented-box contacts.
find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::ODE)
  pkg_check_modules(ODE REQUIRED IMPORTED_TARGET ode)
endif()
target_link_libraries(Engine PRIVATE PkgConfig::ODE)
# DevIL decodes image files from memory.
if(NOT TARGET PkgConfig::DevIL)
  pkg_check_modules(DevIL REQUIRED IMPORTED_TARGET IL)
endif()
target_link_libraries(Engine PRIVATE PkgConfig::DevIL)
