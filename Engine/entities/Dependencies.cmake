# Entities: rigid-body dynamics through the Open Dynamics Engine (Debian's build is in double
# precision). The graphics subsystem links the same library for its box-box contacts.
find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::ODE)
  pkg_check_modules(ODE REQUIRED IMPORTED_TARGET ode)
endif()
target_link_libraries(Engine PRIVATE PkgConfig::ODE)
