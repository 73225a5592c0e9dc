#pragma once

#include "NavGround.h"

#include <string>
#include <vector>

namespace GAME::Nav {

// Reads the XML ground form that path meshes are built from:
//   <mesh><mesh3D><verts><vert x=".." y=".." z=".." />...</verts>
//   <tris><tri userData=".." sectionID=".." edge0StartVert=".." edge1StartVert=".."
//              edge2StartVert=".." edge0Connection=".." ... />...</tris></mesh3D></mesh>
// with x and y in plan and z the height. Vertices at the same place become one, and a
// connection given from one side only is made on both; a connection between faces that do not
// share that edge is dropped. Every count, index and number is checked.
class XmlMeshReader {
public:
    static bool Read(const char* data, std::size_t size, std::vector<NavGround::Vertex>& vertices,
                     std::vector<NavGround::Face>& faces, std::string& error);
};

} // namespace GAME::Nav
