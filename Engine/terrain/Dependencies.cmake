# CGAL's constrained Delaunay triangulation (header-only, with GMP and MPFR) meshes the
# triangulation builder's graphs; only terrain/mesh/TriangulationData.cpp includes it.
find_package(CGAL REQUIRED)
target_link_libraries(Engine PRIVATE CGAL::CGAL)
