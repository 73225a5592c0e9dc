#pragma once

// Grid systems and cell meshes for grid-region tests: a database of grid-system records and the
// mesh files they name, for a RunningEngine's data folder.
#include "DatabaseBuilder/DatabaseBuilder.h"
#include "support/CollisionMeshData.h"
#include "support/MeshFiles.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace GAME::TestSupport {

// Cell meshes by name. "door" has one portal outline (a 2 x 2 doorway standing on its origin),
// "twodoors" two, "block" a collision shape of random triangles within a cube of half size 3
// around its origin, "plain" nothing but its square.
inline std::string GridMeshFile(const std::string& kind)
{
    MeshFileBuilder mesh = MakeSquareMesh();
    const std::vector<Vec3> doorway = {{-1, 0, 0}, {1, 0, 0}, {1, 2, 0}, {-1, 0, 0}, {1, 2, 0}, {-1, 2, 0}};
    if (kind == "door" || kind == "twodoors")
        mesh.portals.push_back(doorway);
    if (kind == "twodoors")
        mesh.portals.push_back(doorway);
    if (kind == "block")
        mesh.physics = CollisionMeshData::RandomTriangles(24, 5, 3.0f, 2.0f).Serialize(1);
    return mesh.Build();
}

inline std::string GridMeshPath(const std::string& kind)
{
    return "meshes/grid/" + kind + ".msh";
}

// Record keys of a grid system, each with one string value (or several for "feature").
using GridRecord = std::map<std::string, std::vector<std::string>>;

// The database (records by path, the same float keys on each, and plain records of a class by
// path) and every cell mesh, as RunningEngine data files.
inline std::vector<std::pair<std::string, std::string>> GridData(const std::map<std::string, GridRecord>& records,
                                                               const std::map<std::string, float>& floats = {},
                                                               const std::map<std::string, std::string>& classes = {})
{
    Tools::DatabaseBuilder builder;
    for (const auto& [path, name] : classes)
        builder.AddRecord(path).String("Class", {name});
    for (const auto& [path, keys] : records) {
        auto& record = builder.AddRecord(path).String("Class", {"GridSystem"});
        for (const auto& [key, values] : keys)
            record.String(key, values);
        for (const auto& [key, value] : floats)
            record.Float(key, {value});
    }
    std::vector<std::pair<std::string, std::string>> data = {{"database.arz", builder.Build()}};
    for (const char* kind : {"door", "twodoors", "block", "plain"})
        data.emplace_back(GridMeshPath(kind), GridMeshFile(kind));
    return data;
}

} // namespace GAME::TestSupport
