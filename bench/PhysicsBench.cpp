// Physics, each benchmark against a bare side that does the same job. The sides run one after
// the other, each in its own scope (what the other made is freed before it starts), in turns
// that swap which side goes first, until the median of the turns' ratios has settled within 1%
// (bench/PairedRounds.h: at least 6 turns, at most 21; "stable" says whether it did); the
// figures are medians of the turns, in the processor time of the benchmark's thread. A turn whose sides did
// not do the same job fails the benchmark.
//
// "PileOnACollisionMesh": 200 boxes dropped in two layers on a 3,200-triangle collision mesh and
// simulated for 10 s of 20 ms frames through the engine, against the same bodies, mesh and solver
// constants written directly against the dynamics library with its own collision (box against
// box, box against triangle mesh); both sides stop stepping a body after 16 steps at rest. The
// unit is a body-step (one body moved by one step); "engine_vs_bare" is the engine's time per
// body-step over the bare library's: the engine's overhead (pose mirroring, the world's contact
// queries, merging, sub-steps of fast bodies, the sweep). The same job: every box stepped for
// the same 500 steps, both sides' body-steps within a quarter of each other, and every box at
// rest at the end, none sunk into another or through the mesh.
//
// "RestingBoxes": 400 unit boxes 2 units apart on flat ground (the terrain's height field; a
// ground plane on the bare side), first left to come to rest untimed, then 500 steps more with
// every box at rest. The engine asks, each step, whether each resting box was moved by the game,
// lost what it rests on or had its ground edited; the bare library steps its disabled bodies and
// still finds their contacts with the ground. The unit is a resting body-step; "engine_vs_bare" is
// the engine's time per resting body-step over the bare library's. The same job: both sides keep
// every box at rest, where it came to rest, through the same 500 steps.
//
// "RestingBoxesUnderABrush/N": 40 unit boxes at rest at z = 32 and 56 on a 64 x 64 terrain, while
// a terrain brush marks N one-sample rectangles (N = 50, 101, 300) on the rows z = 2 to 12 each
// frame, all in one editing pass before the frame's step: at 101 and 300 more changes a step than
// the ground's record keeps with their own boxes (64). Against 50 rectangles a frame, the other
// N - 50 marked on a terrain of the same size outside the world, so that both sides do the same
// editing work before each step (what a pass leaves in the processor's caches changes a step's
// time by as much as the step takes). The unit is a step of the 40 resting boxes, a turn's figure
// its median step; "brushed_vs_50" is the step's time at N over its time at 50, which stays at 1
// within noise where a resting body's questions cost the same however many changes came (the
// N = 50 row shows the noise itself); "brush_pass_us" is the median editing pass at N. The same
// job, checked every frame: no box woken by a change far from it, every box where it came to
// rest, and the world told of every change.
//
// "FirstFrameAfterARaise/raise:R/thousandths:T": 1,000 bodies of a unit square plan at rest 1.6
// apart on a 64 x 64 terrain; then the whole terrain is raised by R (3 or 20) over them in one
// edit (untimed), and the frame after it is the unit: it finds the new ground over every body,
// lifts the body onto it and steps them all. Plates T thousandths thick (4 or 40) against boxes 0.6
// high, the same frame; "plates_vs_boxes" is the plates' frame over the boxes', which stays near 1
// where finding the ground costs the same however thin a body is against the raise. The same job:
// every body at rest before the raise, and every body brought back and on the new ground after
// the frame. (That is where the job is checked: of 1,000 plates 0.004 thick woken on the ground,
// raised or not, the solver sends one or a few flying in the frames after, which is no part of
// what the frame does.)
//
// "ThinPlatesAfterARaise/raise:R": a count, not a timing. 10 layouts of 1,000 plates 0.004 thick
// at rest on flat terrain; the whole terrain set to R tenths in one edit, or left where it was by
// the same edit; "off_after_the_raise" and "off_after_no_raise" count the plates more than 0.05
// off the ground 5 s later (the solver lets a few thin plates fall through when they are woken,
// raised or not), and "goal_met" says whether the raise added none.
//
// Against an earlier build: each side's turn runs in a child process of its own (bench/ChildTurns.h),
// this build's engine library against the one ENGINE_REFERENCE_LIBRARY_DIR names (without it,
// only this build's turns are timed); "ms" and "reference_ms" per unit, "vs_reference", and
// "goal_met" where this build costs at most 1.5 times the reference.
// "FirstFrameAfterGridEdits/squares:S": 500 crates 2 wide at rest on 8 x 8 grid cells whose pieces
// have a floor and a plane 3 over it, each meshed in S x S squares; all 64 cells are given their
// piece again, and the frame after it is the unit (every crate is judged against the floor under
// it, and steps). The same job: no crate moved up or down by the frame (where every crate came to
// rest: on S = 64 some never do, the contacts one mesh gives a box being too few).
// "FirstFrameAfterCellChanges/twice:T": the same crates on pieces of 32 x 32 squares, each of the
// 64 cells given another piece whose floor is where it was, at once (T = 0) or by way of a piece
// whose floor is 0.5 lower (T = 1), before the frame; the frame after is the unit. The row of
// T = 1 also runs against T = 0 on this build: "twice_vs_once", "twice_goal_met" at most 1.5.
// "GridEdit/kind:K/edit:E": on the same crates and pieces of 32 x 32 squares, the grid turned a
// quarter (K = 0), given another record with the same pieces (K = 1) or every cell's piece turned
// a quarter in place (K = 2); the unit is the edit (E = 1) or the frame after it (E = 0).
// "FirstFrameAfterATallGridLoads/floors:F": 300 crates at rest on the top storey of a grid of 8 x F
// x 8 such cells, which loads anew from its own bytes; the frame after is the unit.
// "FirstFrameAfterATallGridLoadsOverOtherGround/floors:F": the same grid, its lowest storey's
// cells only the plane at 3, over another region's flat terrain on which the 300 crates rest;
// the same load and unit. Every crate must be at rest before the load; where they end is the
// tests' to check (an earlier build threw them up onto the planes over them).
// "FirstFrameAfterBlocksLoadRoundCrates": 1,000 crates 1.2 wide at rest 2 apart on a grid of 8 x 1
// x 8 floors, with 10 other regions loaded over the same place, their flat terrain at the grid's
// base; the grid loads bytes in which every cell is a block 2 high round the crates, and the frame
// after is the unit. Every crate must be at rest before the load; where they end is the tests' to
// check (an earlier build left most inside the blocks).
// "TurnedGrid/heap:H": a grid of 48 x 3 x 40 floors under 100 resting crates turned four times, a
// frame after each: the time of a turn (H = 0), or the heap in use after them (H = 1).
// "GridHeapAfterEditsAndSwaps": the heap in use (bytes, not seconds) after 25,000 cell edits and
// 40 changes of the grid's system under 100 resting crates; "goal_met" at most 1.01 times the
// reference's.
// "RestingBodiesUnderABrushOnASlope": 4,000 cubes 0.8 wide at rest 1 apart on a terrain sloping
// 0.25; for 20 frames a brush sets 300 rectangles of 4 x 4 samples over the whole terrain to the
// heights they have, and the unit is a frame (its mean). The same job: no body rises more than
// 0.05 over where it rested.
//
// "CollisionMeshRays": rays on a 20,000-triangle collision mesh through its box tree, against the
// same mesh stored without a tree (every face tested). The unit is a ray; "tree_vs_scan" is the
// tree's time per ray over the scan's. The scan is slow: it takes every 100th ray, and both must
// find the same hit for each of those.
#include "core/math/Geometry.h"
#include "core/objects/ObjectManager.h"
#include "data/resources/ResourceManager.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "entities/PhysicsEngine.h"
#include "entities/PhysicsRigidBody.h"
#include "graphics/DirtyRect.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/mesh/GraphicsMesh.h"
#include "graphics/mesh/PhysicsMesh.h"
#include "terrain/Terrain.h"
#include "terrain/grid/GridRegion.h"
#include "world/GroundEdits.h"
#include "world/World.h"
#include "world/regions/Level.h"
#include "world/regions/Region.h"

#include "ChildTurns.h"
#include "HeapInUse.h"
#include "PairedRounds.h"
#include "ThreadClock.h"
#include "support/BareOdeScene.h"
#include "support/CollisionMeshData.h"
#include "support/FakeOs.h"
#include "support/GridPieces.h"
#include "support/PhysicsPile.h"
#include "support/PhysicsScene.h"
#include "support/RunningEngine.h"
#include "support/TerrainBrush.h"
#include "support/TestEngine.h"

#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using GAME::Bench::ThreadSeconds;
using GAME::TestSupport::BareOdeScene;
using GAME::TestSupport::BoxOverlaps;
using GAME::TestSupport::CollisionMeshData;
using GAME::TestSupport::PhysicsBox;
using GAME::TestSupport::PhysicsScene;

// One side's turn: its processor time and the units of work it did; an empty `failure` when it
// did its whole job.
struct Turn {
    double seconds = 0.0;
    double units = 0.0;
    std::string failure;

    double PerUnit() const { return units > 0.0 ? seconds / units : 0.0; }
};

using GAME::Bench::Median;

// The medians of turns of side a and side b, taken until stable.
struct Comparison {
    double aPerUnit = 0.0;
    double bPerUnit = 0.0;
    double aVsB = 0.0;
    int turns = 0;
    bool stable = false;
};

// Runs `a` and `b` (each returning its Turn, and checking it against the other side's answer
// through `check`, which returns a failure or an empty text) in paired turns until the ratio of
// their costs per unit settles. Fails the benchmark on the first turn whose job was not done.
template <class SideA, class SideB, class Check>
Comparison CompareUntilStable(benchmark::State& state, SideA a, SideB b, Check check)
{
    Turn first;
    Turn second;
    std::string failure;
    const auto perUnit = [&failure](const Turn& turn) {
        if (failure.empty() && !turn.failure.empty())
            failure = turn.failure;
        if (failure.empty() && (turn.units <= 0.0 || turn.seconds <= 0.0))
            failure = "a side did no work";
        return failure.empty() ? turn.PerUnit() : -1.0;
    };
    const GAME::Bench::PairedResult result = GAME::Bench::RunPaired(
        [&] { return perUnit(first = a()); }, [&] { return perUnit(second = b()); },
        [&] {
            failure = check(first, second);
            return failure.empty();
        },
        {5, 21, 0.01});
    if (result.failed) {
        state.SkipWithError(failure.c_str());
        return {};
    }
    return {result.aSeconds, result.bSeconds, result.ratio, result.rounds, result.settled};
}

constexpr GAME::Vec3 kHalf = GAME::TestSupport::kPileBoxHalfExtents;
constexpr int kFrames = 500;
constexpr int kBoxes = 200;

// How one side left the pile: body-steps are the units; contacts are contact joints made.
struct PileEnd {
    Turn turn;
    long long contacts = 0;
};

// Sunk pairs, boxes below the mesh and boxes still moving make the turn a failure.
std::string CheckPile(const char* side, const std::vector<GAME::Coords>& poses, float meshBottom, int moving)
{
    if (poses.size() != std::size_t(kBoxes))
        return std::string(side) + ": not every box was made";
    const int sunk = BoxOverlaps(poses, kHalf, GAME::PhysicsRigidBody::kMaxJointDepth).atLeastLimit;
    int fell = 0;
    for (const GAME::Coords& pose : poses)
        fell += pose.origin.y < meshBottom ? 1 : 0;
    if (sunk != 0 || fell != 0 || moving != 0)
        return std::string(side) + ": " + std::to_string(sunk) + " pairs sunk into each other, " +
               std::to_string(fell) + " boxes through the mesh, " + std::to_string(moving) + " boxes still moving";
    return {};
}

PileEnd EnginePile(const CollisionMeshData& mesh, const std::vector<GAME::Coords>& drop, float meshBottom)
{
    GAME::TestSupport::TestEngine engine;
    PhysicsScene scene(engine, [](GAME::Region* region) {
        return std::make_unique<GAME::TestSupport::ScriptedGround>(region);
    });
    scene.AddMeshGround(mesh);
    scene.Frame(0);
    for (const GAME::Coords& at : drop)
        scene.AddBox(at, kHalf);
    long long bodySteps = 0;
    const double start = ThreadSeconds();
    // Each 20 ms frame is one step; the boxes it steps are those with a body as it begins.
    for (int frame = 0; frame < kFrames; ++frame) {
        for (const PhysicsBox* box : scene.boxes)
            bodySteps += box->IsSimulationEnabled() ? 1 : 0;
        scene.Frame(20);
    }
    PileEnd end;
    end.turn.seconds = ThreadSeconds() - start;
    end.turn.units = double(bodySteps);
    end.contacts = scene.physics->GetNumContactJoints();
    std::vector<GAME::Coords> poses;
    for (const PhysicsBox* box : scene.boxes)
        poses.push_back(box->GetCoords().GetRegionCoords());
    end.turn.failure = CheckPile("the engine", poses, meshBottom, scene.physics->GetNumEntities());
    return end;
}

PileEnd BarePile(const CollisionMeshData& mesh, const std::vector<GAME::Coords>& drop, float meshBottom)
{
    BareOdeScene bare;
    bare.AddMesh(mesh);
    for (const GAME::Coords& at : drop)
        bare.AddBox(at, kHalf);
    long long bodySteps = 0;
    const double start = ThreadSeconds();
    for (int step = 0; step < kFrames; ++step) {
        bodySteps += bare.GetNumEnabled();
        bare.Step();
    }
    PileEnd end;
    end.turn.seconds = ThreadSeconds() - start;
    end.turn.units = double(bodySteps);
    end.contacts = bare.GetContactCount();
    std::vector<GAME::Coords> poses;
    for (std::size_t i = 0; i < bare.GetNumBoxes(); ++i)
        poses.push_back(bare.GetCoords(i));
    end.turn.failure = CheckPile("the bare library", poses, meshBottom, bare.GetNumEnabled());
    return end;
}

void BM_PileOnACollisionMeshAgainstTheBareStep(benchmark::State& state)
{
    const CollisionMeshData mesh = GAME::TestSupport::MakePileMesh();
    const std::vector<GAME::Coords> drop = GAME::TestSupport::MakePileDrop();
    float meshBottom = 1e30f;
    for (const GAME::Vec3& v : mesh.vertices)
        meshBottom = std::min(meshBottom, v.y);
    std::vector<double> engineContacts, bareContacts, engineSteps, bareSteps;
    for (auto _ : state) {
        const Comparison comparison = CompareUntilStable(
            state,
            [&] {
                const PileEnd end = EnginePile(mesh, drop, meshBottom);
                engineContacts.push_back(double(end.contacts) / end.turn.units);
                engineSteps.push_back(end.turn.units);
                return end.turn;
            },
            [&] {
                const PileEnd end = BarePile(mesh, drop, meshBottom);
                bareContacts.push_back(double(end.contacts) / end.turn.units);
                bareSteps.push_back(end.turn.units);
                return end.turn;
            },
            [](const Turn& engine, const Turn& bare) -> std::string {
                if (std::fabs(engine.units - bare.units) > 0.25 * bare.units)
                    return "the sides stepped different amounts of bodies: " + std::to_string(long(engine.units)) +
                           " body-steps against " + std::to_string(long(bare.units));
                return {};
            });
        if (comparison.turns == 0)
            return;
        state.SetIterationTime(comparison.aPerUnit * Median(engineSteps));
        state.counters["engine_us_per_body_step"] = 1e6 * comparison.aPerUnit;
        state.counters["bare_us_per_body_step"] = 1e6 * comparison.bPerUnit;
        state.counters["engine_vs_bare"] = comparison.aVsB;
        state.counters["engine_body_steps"] = Median(engineSteps);
        state.counters["bare_body_steps"] = Median(bareSteps);
        state.counters["engine_contacts_per_body_step"] = Median(engineContacts);
        state.counters["bare_contacts_per_body_step"] = Median(bareContacts);
        state.counters["turns"] = comparison.turns;
        state.counters["stable"] = comparison.stable ? 1 : 0;
    }
}
BENCHMARK(BM_PileOnACollisionMeshAgainstTheBareStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr int kRestingRows = 20;

// Where the resting boxes stand: rows of kRestingRows, 2 units apart, over the middle of the region.
std::vector<GAME::Coords> RestingPlacement()
{
    std::vector<GAME::Coords> placed;
    for (int row = 0; row < kRestingRows; ++row)
        for (int column = 0; column < kRestingRows; ++column)
            placed.push_back(GAME::Coords::Translation(GAME::Vec3(12.5f + 2.0f * float(column), 0.501f,
                                                                  12.5f + 2.0f * float(row))));
    return placed;
}

// Resting boxes that moved in the timed steps, or are not at rest at their end, fail the turn.
std::string CheckResting(const char* side, const std::vector<GAME::Coords>& settled,
                         const std::vector<GAME::Coords>& after, int notResting)
{
    int moved = 0;
    for (std::size_t i = 0; i < settled.size(); ++i)
        moved += (after[i].origin - settled[i].origin).LengthSquared() > 1e-8f ? 1 : 0;
    if (moved != 0 || notResting != 0)
        return std::string(side) + ": " + std::to_string(moved) + " boxes moved while at rest, " +
               std::to_string(notResting) + " boxes not at rest";
    return {};
}

Turn EngineResting(const std::vector<GAME::Coords>& placed)
{
    GAME::TestSupport::TestEngine engine;
    PhysicsScene scene(engine);
    scene.Frame(0);
    for (const GAME::Coords& at : placed)
        scene.AddBox(at, kHalf);
    Turn turn;
    for (int frame = 0; frame < kFrames; ++frame) {
        scene.Frame(20);
        if (scene.physics->GetNumEntities() == 0)
            break;
    }
    std::vector<GAME::Coords> settled;
    for (const PhysicsBox* box : scene.boxes)
        settled.push_back(box->GetCoords().GetRegionCoords());
    if (scene.physics->GetNumResting() != int(placed.size())) {
        turn.failure = "the engine: the boxes did not come to rest";
        return turn;
    }
    long long restingSteps = 0;
    const double start = ThreadSeconds();
    for (int frame = 0; frame < kFrames; ++frame) {
        restingSteps += scene.physics->GetNumResting();
        scene.Frame(20);
    }
    turn.seconds = ThreadSeconds() - start;
    turn.units = double(restingSteps);
    std::vector<GAME::Coords> after;
    for (const PhysicsBox* box : scene.boxes)
        after.push_back(box->GetCoords().GetRegionCoords());
    turn.failure = CheckResting("the engine", settled, after, int(placed.size()) - scene.physics->GetNumResting());
    return turn;
}

Turn BareResting(const std::vector<GAME::Coords>& placed)
{
    BareOdeScene bare;
    bare.AddGroundPlane();
    for (const GAME::Coords& at : placed)
        bare.AddBox(at, kHalf);
    Turn turn;
    for (int step = 0; step < kFrames && bare.GetNumEnabled() > 0; ++step)
        bare.Step();
    if (bare.GetNumEnabled() != 0) {
        turn.failure = "the bare library: the boxes did not come to rest";
        return turn;
    }
    std::vector<GAME::Coords> settled;
    for (std::size_t i = 0; i < bare.GetNumBoxes(); ++i)
        settled.push_back(bare.GetCoords(i));
    long long restingSteps = 0;
    const double start = ThreadSeconds();
    for (int step = 0; step < kFrames; ++step) {
        restingSteps += int(bare.GetNumBoxes()) - bare.GetNumEnabled();
        bare.Step();
    }
    turn.seconds = ThreadSeconds() - start;
    turn.units = double(restingSteps);
    std::vector<GAME::Coords> after;
    for (std::size_t i = 0; i < bare.GetNumBoxes(); ++i)
        after.push_back(bare.GetCoords(i));
    turn.failure = CheckResting("the bare library", settled, after, bare.GetNumEnabled());
    return turn;
}

void BM_RestingBoxesAgainstTheBareStep(benchmark::State& state)
{
    const std::vector<GAME::Coords> placed = RestingPlacement();
    for (auto _ : state) {
        const Comparison comparison = CompareUntilStable(
            state, [&] { return EngineResting(placed); }, [&] { return BareResting(placed); },
            [](const Turn& engine, const Turn& bare) -> std::string {
                if (engine.units != bare.units)
                    return "the sides kept different amounts of bodies at rest: " + std::to_string(long(engine.units)) +
                           " resting body-steps against " + std::to_string(long(bare.units));
                return {};
            });
        if (comparison.turns == 0)
            return;
        state.SetIterationTime(comparison.aPerUnit * double(placed.size()) * kFrames);
        state.counters["engine_ns_per_resting_body_step"] = 1e9 * comparison.aPerUnit;
        state.counters["bare_ns_per_resting_body_step"] = 1e9 * comparison.bPerUnit;
        state.counters["engine_vs_bare"] = comparison.aVsB;
        state.counters["turns"] = comparison.turns;
        state.counters["stable"] = comparison.stable ? 1 : 0;
    }
}
BENCHMARK(BM_RestingBoxesAgainstTheBareStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr int kBrushedFrames = 200;

// One side of the brush benchmark: 40 boxes at rest far from the brushed rows, then
// kBrushedFrames frames, each a brush pass (untimed) and a step (timed). Each pass marks the first
// `noted` of `brushed` brush rectangles on the world's terrain and the others on a terrain of the
// same size outside the world, which tells nothing to what rests: both sides of a pairing do the
// same editing work, so that each step finds the machine as the other's does. The turn's figure
// is its median step; `passes` gets its median pass. A box woken or moved fails the turn.
Turn RestingUnderABrush(int noted, int brushed, std::vector<double>& passes)
{
    GAME::TestSupport::TestEngine engine;
    PhysicsScene scene(engine);
    auto* terrain = static_cast<GAME::Terrain*>(scene.ground);
    GAME::Terrain apart(nullptr);
    apart.New(64, 64);
    apart.AddDirtyRect(GAME::DirtyRect(0, 0, 65, 65));
    apart.ProcessDirtyRects();
    scene.Frame(0);
    for (const float z : {32.0f, 56.0f})
        for (int i = 0; i < 20; ++i)
            scene.AddBox(GAME::Coords::Translation(GAME::Vec3(3.0f + 3.0f * float(i), 0.501f, z)), kHalf);
    Turn turn;
    for (int frame = 0; frame < kFrames && (frame == 0 || scene.physics->GetNumEntities() > 0); ++frame)
        scene.Frame(20);
    if (scene.physics->GetNumResting() != int(scene.boxes.size())) {
        turn.failure = "the boxes did not come to rest";
        return turn;
    }
    std::vector<GAME::Coords> settled;
    for (const PhysicsBox* box : scene.boxes)
        settled.push_back(box->GetCoords().GetRegionCoords());

    const std::vector<GAME::IntVec3> samples = GAME::TestSupport::BrushSamples(brushed);
    const std::vector<GAME::IntVec3> inWorld(samples.begin(), samples.begin() + noted);
    const std::vector<GAME::IntVec3> outside(samples.begin() + noted, samples.end());
    const std::uint64_t before = GAME::World::Of(scene.region)->GetGroundEdits().GetLatest();
    std::vector<double> steps;
    std::vector<double> passTimes;
    int woken = 0;
    for (int frame = 0; frame < kBrushedFrames; ++frame) {
        const float height = 0.002f * float(frame + 1);
        const double passStart = ThreadSeconds();
        if (!GAME::TestSupport::Brush(apart, outside, height) || !GAME::TestSupport::Brush(*terrain, inWorld, height)) {
            turn.failure = "the terrain refused the brush's heights";
            return turn;
        }
        const double start = ThreadSeconds();
        scene.Frame(20);
        steps.push_back(ThreadSeconds() - start);
        passTimes.push_back(start - passStart);
        for (const PhysicsBox* box : scene.boxes)
            woken += box->IsSimulationEnabled() || box->disabledCalls != 1 ? 1 : 0;
    }
    turn.units = double(kBrushedFrames);
    turn.seconds = Median(steps) * turn.units;
    passes.push_back(Median(passTimes));
    // One change a rectangle, and one where the samples' old heights were.
    const std::uint64_t changes = GAME::World::Of(scene.region)->GetGroundEdits().GetLatest() - before;
    int moved = 0;
    for (std::size_t i = 0; i < settled.size(); ++i)
        moved += scene.boxes[i]->GetCoords().GetRegionCoords() == settled[i] ? 0 : 1;
    if (changes != std::uint64_t(kBrushedFrames) * std::uint64_t(noted + 1))
        turn.failure = "the brush made " + std::to_string(changes) + " changes, not " + std::to_string(noted + 1) +
                       " a frame";
    else if (woken != 0 || moved != 0 || scene.physics->GetNumResting() != int(scene.boxes.size()))
        turn.failure = std::to_string(noted) + " rectangles a frame: boxes woken by changes far from them in " +
                       std::to_string(woken) + " box-frames, " + std::to_string(moved) + " boxes moved, " +
                       std::to_string(scene.physics->GetNumResting()) + " of 40 at rest at the end";
    return turn;
}

void BM_RestingBoxesUnderABrush(benchmark::State& state)
{
    const int rectangles = int(state.range(0));
    std::vector<double> passes, referencePasses;
    for (auto _ : state) {
        const Comparison comparison = CompareUntilStable(
            state, [&] { return RestingUnderABrush(rectangles, rectangles, passes); },
            [&] { return RestingUnderABrush(50, rectangles, referencePasses); },
            [](const Turn& brushed, const Turn& reference) -> std::string {
                if (brushed.units != reference.units)
                    return "the sides ran different numbers of steps";
                return {};
            });
        if (comparison.turns == 0)
            return;
        state.SetIterationTime(comparison.aPerUnit);
        state.counters["brushed_us_per_step"] = 1e6 * comparison.aPerUnit;
        state.counters["at_50_us_per_step"] = 1e6 * comparison.bPerUnit;
        state.counters["brushed_vs_50"] = comparison.aVsB;
        state.counters["brush_pass_us"] = 1e6 * Median(passes);
        state.counters["turns"] = comparison.turns;
        state.counters["stable"] = comparison.stable ? 1 : 0;
    }
}
BENCHMARK(BM_RestingBoxesUnderABrush)->Arg(50)->Arg(101)->Arg(300)->UseManualTime()->Unit(benchmark::kMicrosecond)
    ->Iterations(1);

constexpr int kRaisedBodies = 1000;
constexpr float kBoxHeight = 0.6f;

// How far the body's lowest corner lies from the height.
float FromTheGround(const GAME::Coords& pose, const GAME::Vec3& half, float ground)
{
    return std::fabs(GAME::TestSupport::LowestPoint(pose, half) - ground);
}

// One side of the raise benchmark: bodies `thickness` high at rest, the whole terrain raised by
// `height`, the first frame after it timed.
Turn FirstFrameAfterARaise(float thickness, float height)
{
    GAME::TestSupport::TestEngine engine;
    PhysicsScene scene(engine);
    auto* terrain = static_cast<GAME::Terrain*>(scene.ground);
    scene.Frame(0);
    const GAME::Vec3 half(0.5f, 0.5f * thickness, 0.5f);
    for (int i = 0; i < kRaisedBodies; ++i)
        scene.AddBox(GAME::Coords::Translation(GAME::Vec3(0.8f + 1.6f * float(i % 40), half.y + 0.001f,
                                                          12.0f + 1.6f * float(i / 40))),
                     half);
    Turn turn;
    for (int frame = 0; frame < kFrames && (frame == 0 || scene.physics->GetNumEntities() > 0); ++frame)
        scene.Frame(20);
    if (scene.physics->GetNumResting() != kRaisedBodies) {
        turn.failure = "the bodies did not come to rest before the raise";
        return turn;
    }
    for (unsigned int z = 0; z <= 64; ++z)
        for (unsigned int x = 0; x <= 64; ++x)
            if (!terrain->SetBaseHeight(x, z, height)) {
                turn.failure = "the terrain refused the raise";
                return turn;
            }
    terrain->AddDirtyRect(GAME::DirtyRect(0, 0, 65, 65));
    terrain->Update(nullptr, 0, 0);
    const double start = ThreadSeconds();
    scene.Frame(20);
    turn.seconds = ThreadSeconds() - start;
    turn.units = 1.0;
    int off = 0;
    int simulated = 0;
    for (const PhysicsBox* body : scene.boxes) {
        off += FromTheGround(body->GetCoords().GetRegionCoords(), half, height) <= 0.02f ? 0 : 1;
        simulated += body->IsSimulationEnabled() ? 1 : 0;
    }
    if (off != 0 || simulated != kRaisedBodies)
        turn.failure = "bodies " + std::to_string(thickness) + " high raised " + std::to_string(height) + ": " +
                       std::to_string(off) + " not on the new ground after the frame, " + std::to_string(simulated) +
                       " of 1000 brought back";
    return turn;
}

void BM_FirstFrameAfterARaise(benchmark::State& state)
{
    const float height = float(state.range(0));
    const float thickness = 0.001f * float(state.range(1));
    for (auto _ : state) {
        const Comparison comparison = CompareUntilStable(
            state, [&] { return FirstFrameAfterARaise(thickness, height); },
            [&] { return FirstFrameAfterARaise(kBoxHeight, height); },
            [](const Turn&, const Turn&) -> std::string { return {}; });
        if (comparison.turns == 0)
            return;
        state.SetIterationTime(comparison.aPerUnit);
        state.counters["plates_ms"] = 1e3 * comparison.aPerUnit;
        state.counters["boxes_ms"] = 1e3 * comparison.bPerUnit;
        state.counters["plates_vs_boxes"] = comparison.aVsB;
        state.counters["turns"] = comparison.turns;
        state.counters["stable"] = comparison.stable ? 1 : 0;
    }
}
BENCHMARK(BM_FirstFrameAfterARaise)
    ->ArgNames({"raise", "thousandths"})
    ->Args({3, 4})
    ->Args({3, 40})
    ->Args({20, 4})
    ->Args({20, 40})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

constexpr int kPlateLayouts = 10;
constexpr float kPlateThickness = 0.004f;
constexpr int kPlateSettledFrames = 250;

// How many of 1,000 plates 0.004 thick, at rest on flat terrain 1.5 + 0.01 `layout` apart, end more
// than 0.05 off the ground 5 s after the whole terrain was set to `height` in one edit.
int PlatesOffTheGround(int layout, float height)
{
    GAME::TestSupport::TestEngine engine;
    PhysicsScene scene(engine);
    auto* terrain = static_cast<GAME::Terrain*>(scene.ground);
    scene.Frame(0);
    const GAME::Vec3 half(0.5f, 0.5f * kPlateThickness, 0.5f);
    const float spacing = 1.5f + 0.01f * float(layout);
    for (int i = 0; i < kRaisedBodies; ++i)
        scene.AddBox(GAME::Coords::Translation(GAME::Vec3(0.8f + spacing * float(i % 40), half.y + 0.001f,
                                                          12.0f + spacing * float(i / 40))),
                     half);
    for (int frame = 0; frame < kFrames && (frame == 0 || scene.physics->GetNumEntities() > 0); ++frame)
        scene.Frame(20);
    if (scene.physics->GetNumResting() != kRaisedBodies)
        return -1;
    for (unsigned int z = 0; z <= 64; ++z)
        for (unsigned int x = 0; x <= 64; ++x)
            if (!terrain->SetBaseHeight(x, z, height))
                return -1;
    terrain->AddDirtyRect(GAME::DirtyRect(0, 0, 65, 65));
    terrain->Update(nullptr, 0, 0);
    for (int frame = 0; frame < kPlateSettledFrames; ++frame)
        scene.Frame(20);
    int off = 0;
    for (const PhysicsBox* plate : scene.boxes)
        off += FromTheGround(plate->GetCoords().GetRegionCoords(), half, height) <= 0.05f ? 0 : 1;
    return off;
}

// "ThinPlatesAfterARaise/raise:R": not a timing but a count, kept with the benchmarks for its
// length (a minute a row). The solver lets a few of many plates 0.004 thick fall through the ground
// when they are woken, raised or not; the row counts, over 10 layouts of 1,000 plates, how many end
// off the ground after a raise of R (tenths) and after the same edit with no raise. "goal_met":
// the raise adds none, no more off after it than after the edit with no raise.
void BM_ThinPlatesAfterARaise(benchmark::State& state)
{
    const float height = 0.1f * float(state.range(0));
    for (auto _ : state) {
        int touched = 0;
        int raised = 0;
        const double start = ThreadSeconds();
        for (int layout = 0; layout < kPlateLayouts; ++layout) {
            const int untouched = PlatesOffTheGround(layout, 0.0f);
            const int lifted = PlatesOffTheGround(layout, height);
            if (untouched < 0 || lifted < 0) {
                state.SkipWithError("the plates did not come to rest, or the terrain refused the edit");
                return;
            }
            touched += untouched;
            raised += lifted;
        }
        state.SetIterationTime(ThreadSeconds() - start);
        state.counters["plates"] = kPlateLayouts * kRaisedBodies;
        state.counters["off_after_no_raise"] = touched;
        state.counters["off_after_the_raise"] = raised;
        state.counters["goal_met"] = raised <= touched ? 1 : 0;
    }
}
BENCHMARK(BM_ThinPlatesAfterARaise)
    ->ArgName("raise")
    ->Arg(5)
    ->Arg(10)
    ->Arg(30)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// ----------------------------------------------------------------------------------------------
// Against an earlier build: each side's turn in a child process (bench/ChildTurns.h), this build's
// library against the one ENGINE_REFERENCE_LIBRARY_DIR names.

constexpr int kOwnTurnsAlone = 5;

GAME::Bench::ChildTurn ToChild(const Turn& turn)
{
    return {turn.seconds, turn.units, turn.failure};
}

Turn FromChild(const GAME::Bench::ChildTurn& turn)
{
    return {turn.seconds, turn.units, turn.failure};
}

// How a row against the reference tells its figure: the counter's name ("reference_" before it
// for the reference's), what one of the turn's measure per unit is in it, and whether that
// measure is the time of the iteration (a heap in bytes is not).
struct Figure {
    const char* name = "ms";
    double scale = 1e3;
    bool isTime = true;
};

// The benchmark (its name up to its arguments) on this build against the reference library, in
// paired turns until stable: the figure and the reference's per unit, "vs_reference", and
// "goal_met" where this build's is at most `goal` times the reference's. Without a reference
// library, only this build's turns, and a label that says so.
void AgainstTheReference(benchmark::State& state, const std::string& name, double goal, const Figure& figure = {})
{
    const std::string reference = GAME::Bench::ReferenceLibraryFolder();
    const auto side = [&name](const std::string& folder) { return FromChild(GAME::Bench::RunChildTurn(name, folder)); };
    for (auto _ : state) {
        if (reference.empty()) {
            std::vector<double> perUnit;
            for (int i = 0; i < kOwnTurnsAlone; ++i) {
                const Turn turn = side("");
                if (!turn.failure.empty() || turn.units <= 0.0) {
                    state.SkipWithError(turn.failure.empty() ? "a turn did no work" : turn.failure.c_str());
                    return;
                }
                perUnit.push_back(turn.PerUnit());
            }
            state.SetIterationTime(figure.isTime ? Median(perUnit) : 1.0);
            state.counters[figure.name] = figure.scale * Median(perUnit);
            state.SetLabel("no reference library: ENGINE_REFERENCE_LIBRARY_DIR names none");
            continue;
        }
        const Comparison comparison = CompareUntilStable(
            state, [&] { return side(""); }, [&] { return side(reference); },
            [](const Turn&, const Turn&) -> std::string { return {}; });
        if (comparison.turns == 0)
            return;
        state.SetIterationTime(figure.isTime ? comparison.aPerUnit : 1.0);
        state.counters[figure.name] = figure.scale * comparison.aPerUnit;
        state.counters[std::string("reference_") + figure.name] = figure.scale * comparison.bPerUnit;
        state.counters["vs_reference"] = comparison.aVsB;
        state.counters["goal_met"] = comparison.aVsB <= goal ? 1 : 0;
        state.counters["turns"] = comparison.turns;
        state.counters["stable"] = comparison.stable ? 1 : 0;
    }
}

constexpr int kGridCrates = 500;
constexpr GAME::Vec3 kGridCrate(1.0f, 0.5f, 1.0f);
constexpr int kGridCells = 8;

// Gives every cell of the grid benchmarks' grid the piece.
void SetEveryCell(GAME::GridRegion& grid, int piece)
{
    for (int z = 0; z < kGridCells; ++z)
        for (int x = 0; x < kGridCells; ++x)
            grid.SetCellFeature(x, 0, z, GAME::TestSupport::GridPieceFeature(piece), 0);
}

// One side of the grid benchmarks: 500 crates 2 wide left to come to rest 2.5 apart on 8 x 8
// cells, each given the first of the pieces; then `edit` changes the cells (untimed), and the
// frame after it is the unit: every crate at rest is asked of the ground round it, and steps. The
// job, where every crate came to rest: none moved more than 0.05 up or down by the frame.
template <class Edit>
Turn FirstFrameAfterGridChanges(const std::vector<GAME::TestSupport::GridPieceShape>& pieces, Edit edit,
                                bool timeTheEdit = false,
                                const std::vector<GAME::TestSupport::GridPieceSystem>& others = {})
{
    Turn turn;
    GAME::TestSupport::RunningEngine running(GAME::TestSupport::GridPieceData(pieces, others));
    PhysicsScene scene(running.Engine());
    auto made = std::make_unique<GAME::GridRegion>(scene.region);
    if (!made->Resize(kGridCells, 1, kGridCells)) {
        turn.failure = "the grid was not made";
        return turn;
    }
    SetEveryCell(*made, 0);
    GAME::GridRegion* grid = made.get();
    scene.level->SetGridRegion(std::move(made));
    scene.region->UpdateBoundingBox();
    scene.Frame(0);
    for (int i = 0; i < kGridCrates; ++i)
        scene.AddBox(GAME::Coords::Translation(
                         GAME::Vec3(1.5f + 2.5f * float(i % 25), kGridCrate.y + 0.001f, 1.5f + 2.5f * float(i / 25))),
                     kGridCrate);
    for (int frame = 0; frame < kFrames && (frame == 0 || scene.physics->GetNumEntities() > 0); ++frame)
        scene.Frame(20);
    if (scene.physics->GetNumResting() == 0) {
        turn.failure = "no crate came to rest before the edits";
        return turn;
    }
    std::vector<float> rested;
    for (const PhysicsBox* crate : scene.boxes)
        rested.push_back(crate->IsSimulationEnabled()
                             ? GAME::Infinity
                             : GAME::TestSupport::LowestPoint(crate->GetCoords().GetRegionCoords(), kGridCrate));
    const double editStart = ThreadSeconds();
    edit(*grid);
    const double start = ThreadSeconds();
    scene.Frame(20);
    turn.seconds = timeTheEdit ? start - editStart : ThreadSeconds() - start;
    turn.units = 1.0;
    int up = 0;
    int down = 0;
    for (std::size_t i = 0; i < scene.boxes.size(); ++i) {
        const float lowest = GAME::TestSupport::LowestPoint(scene.boxes[i]->GetCoords().GetRegionCoords(), kGridCrate);
        up += rested[i] != GAME::Infinity && lowest > rested[i] + 0.05f ? 1 : 0;
        down += rested[i] != GAME::Infinity && lowest < rested[i] - 0.05f ? 1 : 0;
    }
    const bool allRested = std::find(rested.begin(), rested.end(), GAME::Infinity) == rested.end();
    if ((up != 0 || down != 0) && allRested)
        turn.failure = "crates at rest moved by the frame after the edits: " + std::to_string(up) + " up, " +
                       std::to_string(down) + " down";
    return turn;
}

// One side of the grid benchmark: the cells' pieces have a floor and a plane 3 over it, meshed in
// `squares` x `squares` squares, and all 64 cells are given their piece again. (On pieces of
// 64 x 64 squares some crates never come to rest on the floor, whatever the rest list does, and
// some at rest are sunk into it: the contacts one mesh gives a box are too few for a crate over
// that many faces. Woken, the solver pushes those up; the row only times the frame.)
Turn FirstFrameAfterGridEdits(int squares)
{
    using GAME::TestSupport::GridSlab;
    return FirstFrameAfterGridChanges({{GridSlab::Whole(0.0f, squares), GridSlab::Whole(3.0f, squares)}},
                                      [](GAME::GridRegion& grid) { SetEveryCell(grid, 0); });
}

void BM_FirstFrameAfterGridEdits(benchmark::State& state)
{
    const int squares = int(state.range(0));
    GAME::Bench::ServeChildTurn([squares] { return ToChild(FirstFrameAfterGridEdits(squares)); });
    AgainstTheReference(state, "BM_FirstFrameAfterGridEdits/squares:" + std::to_string(squares) + "/", 1.5);
}
BENCHMARK(BM_FirstFrameAfterGridEdits)
    ->ArgName("squares")
    ->Arg(8)
    ->Arg(32)
    ->Arg(64)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// One side of the cells-changed benchmark: the grid benchmark's side on pieces of 32 x 32 squares,
// but each of the 64 cells is given another piece with its floor where it was (the plane over it
// 0.05 higher), at once (`twice` false) or by way of a piece whose floor is 0.5 lower.
Turn FirstFrameAfterCellChanges(bool twice)
{
    using GAME::TestSupport::GridSlab;
    constexpr int kSquares = 32;
    return FirstFrameAfterGridChanges({{GridSlab::Whole(0.0f, kSquares), GridSlab::Whole(3.0f, kSquares)},
                                       {GridSlab::Whole(0.0f, kSquares), GridSlab::Whole(3.05f, kSquares)},
                                       {GridSlab::Whole(-0.5f, kSquares), GridSlab::Whole(3.0f, kSquares)}},
                                      [twice](GAME::GridRegion& grid) {
                                          if (twice)
                                              SetEveryCell(grid, 2);
                                          SetEveryCell(grid, 1);
                                      });
}

// "FirstFrameAfterCellChanges/twice:T": the cells given their new piece at once (T = 0) or by way
// of another (T = 1). Each row against the reference library ("vs_reference"); the row of T = 1
// also against T = 0 on this build ("twice_vs_once", "twice_goal_met" at most 1.5).
void BM_FirstFrameAfterCellChanges(benchmark::State& state)
{
    const bool twice = state.range(0) != 0;
    GAME::Bench::ServeChildTurn([twice] { return ToChild(FirstFrameAfterCellChanges(twice)); });
    const std::string name = "BM_FirstFrameAfterCellChanges/twice:";
    AgainstTheReference(state, name + (twice ? "1" : "0") + "/", 1.5);
    if (!twice || state.error_occurred())
        return;
    const auto side = [&name](const char* which) { return FromChild(GAME::Bench::RunChildTurn(name + which, "")); };
    const Comparison once = CompareUntilStable(
        state, [&] { return side("1/"); }, [&] { return side("0/"); },
        [](const Turn&, const Turn&) -> std::string { return {}; });
    if (once.turns == 0)
        return;
    state.counters["once_ms"] = 1e3 * once.bPerUnit;
    state.counters["twice_vs_once"] = once.aVsB;
    state.counters["twice_goal_met"] = once.aVsB <= 1.5 ? 1 : 0;
}
BENCHMARK(BM_FirstFrameAfterCellChanges)
    ->ArgName("twice")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// One side of the grid-edit benchmarks: the grid benchmark's side on pieces of 32 x 32 squares (a
// floor and a plane 3 over it), edited by `kind` (0: the grid turned a quarter; 1: given another
// record with the same pieces; 2: every cell's piece turned a quarter in place); the unit is the
// edit itself (`edit` 1) or the frame after it (`edit` 0).
Turn GridEdit(int kind, bool timeTheEdit)
{
    using GAME::TestSupport::GridSlab;
    constexpr int kSquares = 32;
    const std::string copy = "records/underground/crypt/copy.dbr";
    return FirstFrameAfterGridChanges(
        {{GridSlab::Whole(0.0f, kSquares), GridSlab::Whole(3.0f, kSquares)}},
        [kind, copy](GAME::GridRegion& grid) {
            if (kind == 0) {
                grid.Rotate();
            } else if (kind == 1) {
                grid.SetSystem(copy);
            } else {
                for (int z = 0; z < kGridCells; ++z)
                    for (int x = 0; x < kGridCells; ++x)
                        grid.SetCellFeature(x, 0, z, GAME::TestSupport::GridPieceFeature(0), 1);
            }
        },
        timeTheEdit, {{copy, {0}}});
}

// "GridEdit/kind:K/edit:E": the edit K (0 a turn, 1 a system, 2 every cell turned in place) or
// the frame after it, on this build against the reference library.
void BM_GridEdit(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const bool timeTheEdit = state.range(1) != 0;
    GAME::Bench::ServeChildTurn([kind, timeTheEdit] { return ToChild(GridEdit(kind, timeTheEdit)); });
    AgainstTheReference(state,
                        "BM_GridEdit/kind:" + std::to_string(kind) + "/edit:" + std::to_string(timeTheEdit ? 1 : 0) +
                            "/",
                        1.5);
}
BENCHMARK(BM_GridEdit)
    ->ArgNames({"kind", "edit"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Lets the scene's crates come to rest before a load; false, with the turn's failure, where they
// did not.
bool SettleBeforeTheLoad(PhysicsScene& scene, Turn& turn)
{
    for (int frame = 0; frame < kFrames && (frame == 0 || scene.physics->GetNumEntities() > 0); ++frame)
        scene.Frame(20);
    if (scene.physics->GetNumResting() == int(scene.boxes.size()))
        return true;
    turn.failure = "the crates did not come to rest before the load";
    return false;
}

// Loads the bytes of `source` (the grid itself, or another) into the grid, then times the frame
// after as the turn's one unit; false, with the turn's failure, where the grid did not load.
bool TimeTheFrameAfterALoad(PhysicsScene& scene, GAME::GridRegion& grid, const GAME::GridRegion& source, Turn& turn)
{
    GAME::BinaryWriter writer;
    source.Save(writer);
    GAME::BinaryReader reader(writer.GetBuffer(), writer.GetSize());
    if (!grid.Load(reader)) {
        turn.failure = "the grid did not load";
        return false;
    }
    grid.PostLoad();
    const double start = ThreadSeconds();
    scene.Frame(20);
    turn.seconds = ThreadSeconds() - start;
    turn.units = 1.0;
    return true;
}

// One side of the tall-grid benchmarks: a grid of 8 x `floors` x 8 cells, each a floor and a plane
// 3 over it (pieces of 32 x 32 squares), 300 crates at rest on its top storey; or, over other
// ground, its lowest storey's cells only the plane, over another region's flat terrain at the
// grid's base, the crates at rest on that terrain. The grid is loaded anew from its own bytes (what
// stood in its cells is then not known) and the frame after is the unit. The job on the grid's
// own floor: no crate moved more than 0.05 up or down.
Turn FirstFrameAfterATallGridLoads(int floors, bool overOtherGround = false)
{
    using GAME::TestSupport::GridSlab;
    constexpr int kSquares = 32;
    Turn turn;
    GAME::TestSupport::RunningEngine running(GAME::TestSupport::GridPieceData(
        {{GridSlab::Whole(0.0f, kSquares), GridSlab::Whole(3.0f, kSquares)}, {GridSlab::Whole(3.0f, kSquares)}}));
    PhysicsScene scene(running.Engine());
    auto made = std::make_unique<GAME::GridRegion>(scene.region);
    if (!made->Resize(kGridCells, floors, kGridCells)) {
        turn.failure = "the grid was not made";
        return turn;
    }
    for (int y = 0; y < floors; ++y)
        for (int z = 0; z < kGridCells; ++z)
            for (int x = 0; x < kGridCells; ++x)
                made->SetCellFeature(x, y, z, GAME::TestSupport::GridPieceFeature(overOtherGround && y == 0 ? 1 : 0),
                                     0);
    GAME::GridRegion* grid = made.get();
    scene.level->SetGridRegion(std::move(made));
    scene.region->UpdateBoundingBox();
    if (overOtherGround)
        GAME::TestSupport::AddGroundRegion(*running.Engine().GetWorld(), "levels/under.lvl", GAME::IntVec3(0, 0, 0));
    scene.Frame(0);
    const float base = overOtherGround ? 0.0f : float(floors - 1) * grid->GetCellSpacing().y;
    for (int i = 0; i < 300; ++i)
        scene.AddBox(GAME::Coords::Translation(GAME::Vec3(1.5f + 2.5f * float(i % 25), base + kGridCrate.y + 0.001f,
                                                          1.5f + 2.5f * float(i / 25))),
                     kGridCrate);
    if (!SettleBeforeTheLoad(scene, turn))
        return turn;
    std::vector<float> rested;
    for (const PhysicsBox* crate : scene.boxes)
        rested.push_back(GAME::TestSupport::LowestPoint(crate->GetCoords().GetRegionCoords(), kGridCrate));
    if (!TimeTheFrameAfterALoad(scene, *grid, *grid, turn))
        return turn;
    int moved = 0;
    for (std::size_t i = 0; i < scene.boxes.size(); ++i)
        moved += std::fabs(GAME::TestSupport::LowestPoint(scene.boxes[i]->GetCoords().GetRegionCoords(), kGridCrate) -
                           rested[i]) > 0.05f
                     ? 1
                     : 0;
    if (moved != 0 && !overOtherGround)
        turn.failure = std::to_string(moved) + " crates moved by the frame after the load";
    return turn;
}

// "FirstFrameAfterATallGridLoads/floors:F": the frame after a grid of F storeys loads anew under
// crates on its top storey, against the reference library.
void BM_FirstFrameAfterATallGridLoads(benchmark::State& state)
{
    const int floors = int(state.range(0));
    GAME::Bench::ServeChildTurn([floors] { return ToChild(FirstFrameAfterATallGridLoads(floors)); });
    AgainstTheReference(state, "BM_FirstFrameAfterATallGridLoads/floors:" + std::to_string(floors) + "/", 1.5);
}
BENCHMARK(BM_FirstFrameAfterATallGridLoads)
    ->ArgName("floors")
    ->Arg(1)
    ->Arg(4)
    ->Arg(12)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// "FirstFrameAfterATallGridLoadsOverOtherGround/floors:F": the same load over crates resting on
// another region's ground under the grid, against the reference library.
void BM_FirstFrameAfterATallGridLoadsOverOtherGround(benchmark::State& state)
{
    const int floors = int(state.range(0));
    GAME::Bench::ServeChildTurn([floors] { return ToChild(FirstFrameAfterATallGridLoads(floors, true)); });
    AgainstTheReference(
        state, "BM_FirstFrameAfterATallGridLoadsOverOtherGround/floors:" + std::to_string(floors) + "/", 1.0);
}
BENCHMARK(BM_FirstFrameAfterATallGridLoadsOverOtherGround)
    ->ArgName("floors")
    ->Arg(12)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// One side of the blocks-round-crates benchmark (see the top of the file).
Turn FirstFrameAfterBlocksLoadRoundCrates()
{
    using GAME::TestSupport::GridSlab;
    constexpr int kCrates = 1000;
    constexpr int kOtherRegions = 10;
    constexpr GAME::Vec3 kCrate(0.6f, 0.5f, 0.6f);
    Turn turn;
    GAME::TestSupport::RunningEngine running(
        GAME::TestSupport::GridPieceData({{GridSlab::Whole(0.0f, 8)}, GAME::TestSupport::GridBlock(2.0f)}));
    PhysicsScene scene(running.Engine());
    auto made = std::make_unique<GAME::GridRegion>(scene.region);
    GAME::GridRegion blocks(nullptr);
    if (!made->Resize(kGridCells, 1, kGridCells) || !blocks.Resize(kGridCells, 1, kGridCells)) {
        turn.failure = "the grid was not made";
        return turn;
    }
    SetEveryCell(*made, 0);
    SetEveryCell(blocks, 1);
    GAME::GridRegion* grid = made.get();
    scene.level->SetGridRegion(std::move(made));
    scene.region->UpdateBoundingBox();
    for (int i = 0; i < kOtherRegions; ++i)
        GAME::TestSupport::AddGroundRegion(*running.Engine().GetWorld(),
                                           ("levels/over" + std::to_string(i) + ".lvl").c_str(), GAME::IntVec3(0, 0, 0));
    scene.Frame(0);
    for (int i = 0; i < kCrates; ++i)
        scene.AddBox(GAME::Coords::Translation(
                         GAME::Vec3(1.0f + 2.0f * float(i % 32), kCrate.y + 0.001f, 1.0f + 2.0f * float(i / 32))),
                     kCrate);
    if (SettleBeforeTheLoad(scene, turn))
        TimeTheFrameAfterALoad(scene, *grid, blocks, turn);
    return turn;
}

// "FirstFrameAfterBlocksLoadRoundCrates": the frame after blocks load round 1,000 crates on their
// own floors, other regions' ground under them, against the reference library.
void BM_FirstFrameAfterBlocksLoadRoundCrates(benchmark::State& state)
{
    GAME::Bench::ServeChildTurn([] { return ToChild(FirstFrameAfterBlocksLoadRoundCrates()); });
    AgainstTheReference(state, "BM_FirstFrameAfterBlocksLoadRoundCrates", 1.5);
}
BENCHMARK(BM_FirstFrameAfterBlocksLoadRoundCrates)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr int kTurnedCells = 48;
constexpr int kTurnedFloors = 3;

// One side of the turned-grid benchmarks: a grid of 48 x 3 x 40 cells, each a floor, with 100
// crates at rest on its lowest storey, turned four times with a frame after each. With `heap`, the
// heap in use after the turns (the objects destroyed deleted, the meshes no longer used freed) is
// the figure; else the time of the four turns.
Turn TurnedGrid(bool heap)
{
    using GAME::TestSupport::GridSlab;
    Turn turn;
    GAME::TestSupport::FakeOs os;
    {
        GAME::TestSupport::RunningEngine running(GAME::TestSupport::GridPieceData({{GridSlab::Whole(0.0f)}}));
        PhysicsScene scene(running.Engine());
        auto made = std::make_unique<GAME::GridRegion>(scene.region);
        if (!made->Resize(kTurnedCells, kTurnedFloors, kTurnedCells - 8)) {
            turn.failure = "the grid was not made";
            return turn;
        }
        for (int y = 0; y < kTurnedFloors; ++y)
            for (int z = 0; z < kTurnedCells - 8; ++z)
                for (int x = 0; x < kTurnedCells; ++x)
                    made->SetCellFeature(x, y, z, GAME::TestSupport::GridPieceFeature(0), 0);
        GAME::GridRegion* grid = made.get();
        scene.level->SetGridRegion(std::move(made));
        scene.region->UpdateBoundingBox();
        scene.Frame(0);
        for (int i = 0; i < 100; ++i)
            scene.AddBox(GAME::Coords::Translation(GAME::Vec3(4.0f + 16.0f * float(i % 10), 0.501f,
                                                              4.0f + 16.0f * float(i / 10))),
                         kHalf);
        for (int frame = 0; frame < kFrames && (frame == 0 || scene.physics->GetNumEntities() > 0); ++frame)
            scene.Frame(20);
        if (scene.physics->GetNumResting() != int(scene.boxes.size())) {
            turn.failure = "the crates did not come to rest before the turns";
            return turn;
        }
        double seconds = 0.0;
        for (int i = 0; i < 4; ++i) {
            const double start = ThreadSeconds();
            grid->Rotate();
            seconds += ThreadSeconds() - start;
            scene.Frame(20);
        }
        // Four turns give back the grid's shape, and every cell of it a floor: every crate rests
        // on it again where it lay.
        for (int frame = 0; frame < kFrames && scene.physics->GetNumEntities() > 0; ++frame)
            scene.Frame(20);
        int off = 0;
        for (const PhysicsBox* crate : scene.boxes)
            off += std::fabs(GAME::TestSupport::LowestPoint(crate->GetCoords().GetRegionCoords(), kHalf)) <= 0.05f ? 0 : 1;
        if (grid->GetXNumCells() != kTurnedCells || grid->GetZNumCells() != kTurnedCells - 8 || off != 0) {
            turn.failure = "after four turns the grid is " + std::to_string(grid->GetXNumCells()) + " x " +
                           std::to_string(grid->GetZNumCells()) + " cells, " + std::to_string(off) +
                           " crates off its floor";
            return turn;
        }
        GAME::ObjectManager::Get()->DestroyPendingObjects(std::numeric_limits<unsigned int>::max());
        os.AdvanceMilliseconds(GAME::BaseResourceManager::kReleaseDelayMs + 1000);
        running.Graphics().UnloadUnreferencedResources();
        turn.seconds = heap ? double(GAME::Bench::HeapInUse()) : seconds;
        turn.units = heap ? 1.0 : 4.0;
    }
    return turn;
}

// "TurnedGrid/heap:H": the time of a turn of a grid of 5,760 cells under resting crates (H = 0,
// "ms" a turn), or the heap in use after four (H = 1, "heap_mb"), against the reference library.
void BM_TurnedGrid(benchmark::State& state)
{
    const bool heap = state.range(0) != 0;
    GAME::Bench::ServeChildTurn([heap] { return ToChild(TurnedGrid(heap)); });
    if (heap)
        AgainstTheReference(state, "BM_TurnedGrid/heap:1", 1.01, {"heap_mb", 1.0 / 1048576.0, false});
    else
        AgainstTheReference(state, "BM_TurnedGrid/heap:0", 1.5);
}
BENCHMARK(BM_TurnedGrid)->ArgName("heap")->Arg(0)->Arg(1)->UseManualTime()->Iterations(1);

constexpr int kHeapCells = 16;
constexpr int kHeapCrates = 100;
constexpr int kHeapFrames = 250;
constexpr int kHeapEditsAFrame = 100;
constexpr int kHeapSwapEvery = 6;
constexpr int kHeapSwaps = 40;

// One side of the heap benchmark (its measure is bytes, not seconds): an engine whose grid of
// 16 x 16 cells holds 100 crates at rest; 250 frames, each after 100 cell edits (a random cell
// given one of two floors at the same height) and every sixth after a change of the grid's system
// among three records (40 in all); then frames until every crate rests again, the objects
// destroyed deleted and the meshes no longer used freed. The heap in use then is the turn's figure.
// The job: every crate ends on the floor.
Turn GridHeapAfterEditsAndSwaps()
{
    using GAME::TestSupport::GridSlab;
    Turn turn;
    GAME::TestSupport::FakeOs os; // before the engine: the meshes' release delay runs on its clock
    const std::vector<std::string> systems = {"records/underground/crypt/crypt.dbr",
                                              "records/underground/crypt/second.dbr",
                                              "records/underground/crypt/third.dbr"};
    {
        GAME::TestSupport::RunningEngine running(GAME::TestSupport::GridPieceData(
            {{GridSlab::Whole(0.0f)}, {GridSlab::Whole(0.0f, 2)}, {GridSlab::Whole(0.0f, 4)}},
            {{systems[1], {1, 2}}, {systems[2], {2, 0}}}));
        PhysicsScene scene(running.Engine());
        auto made = std::make_unique<GAME::GridRegion>(scene.region);
        if (!made->Resize(kHeapCells, 1, kHeapCells)) {
            turn.failure = "the grid was not made";
            return turn;
        }
        for (int z = 0; z < kHeapCells; ++z)
            for (int x = 0; x < kHeapCells; ++x)
                made->SetCellFeature(x, 0, z, GAME::TestSupport::GridPieceFeature(0), 0);
        GAME::GridRegion* grid = made.get();
        scene.level->SetGridRegion(std::move(made));
        scene.region->UpdateBoundingBox();
        scene.Frame(0);
        for (int i = 0; i < kHeapCrates; ++i)
            scene.AddBox(GAME::Coords::Translation(GAME::Vec3(4.0f + 12.0f * float(i % 10), 0.501f,
                                                              4.0f + 12.0f * float(i / 10))),
                         kHalf);
        const auto settle = [&scene] {
            for (int frame = 0; frame < kFrames && scene.physics->GetNumEntities() > 0; ++frame)
                scene.Frame(20);
            return scene.physics->GetNumResting() == kHeapCrates;
        };
        scene.Frame(20);
        if (!settle()) {
            turn.failure = "the crates did not come to rest before the edits";
            return turn;
        }
        std::mt19937 random(11);
        std::uniform_int_distribution<int> cell(0, kHeapCells - 1);
        int swaps = 0;
        for (int frame = 0; frame < kHeapFrames; ++frame) {
            for (int edit = 0; edit < kHeapEditsAFrame; ++edit)
                grid->SetCellFeature(cell(random), 0, cell(random), GAME::TestSupport::GridPieceFeature(edit % 2), 0);
            if (frame % kHeapSwapEvery == 3 && swaps < kHeapSwaps)
                grid->SetSystem(systems[std::size_t(++swaps) % systems.size()]);
            scene.Frame(20);
        }
        if (!settle()) {
            turn.failure = "the crates did not come to rest after the edits";
            return turn;
        }
        int off = 0;
        for (const PhysicsBox* crate : scene.boxes)
            off += std::fabs(GAME::TestSupport::LowestPoint(crate->GetCoords().GetRegionCoords(), kHalf)) <= 0.05f
                       ? 0
                       : 1;
        GAME::ObjectManager::Get()->DestroyPendingObjects(std::numeric_limits<unsigned int>::max());
        os.AdvanceMilliseconds(GAME::BaseResourceManager::kReleaseDelayMs + 1000);
        running.Graphics().UnloadUnreferencedResources();
        turn.seconds = double(GAME::Bench::HeapInUse());
        turn.units = 1.0;
        if (off != 0 || swaps != kHeapSwaps)
            turn.failure = std::to_string(off) + " crates off the floor after " + std::to_string(swaps) + " swaps";
    }
    return turn;
}

// "GridHeapAfterEditsAndSwaps": the heap in use after 25,000 cell edits and 40 changes of system
// under resting crates, on this build against the reference library: "heap_mb",
// "reference_heap_mb", "vs_reference", and "goal_met" where it is at most 1.01 times the
// reference's.
void BM_GridHeapAfterEditsAndSwaps(benchmark::State& state)
{
    GAME::Bench::ServeChildTurn([] { return ToChild(GridHeapAfterEditsAndSwaps()); });
    AgainstTheReference(state, "BM_GridHeapAfterEditsAndSwaps", 1.01, {"heap_mb", 1.0 / 1048576.0, false});
}
BENCHMARK(BM_GridHeapAfterEditsAndSwaps)->UseManualTime()->Iterations(1);

constexpr int kSlopeBodies = 4000;
constexpr GAME::Vec3 kSlopeBody(0.4f, 0.4f, 0.4f);
constexpr float kSlope = 0.25f;
constexpr int kSlopeBrushed = 300;
constexpr int kSlopeFrames = 20;
// The side of a brush's rectangle, in samples.
constexpr int kSlopeBrushSide = 4;

// One side of the slope benchmark: 4,000 cubes 0.8 wide at rest 1 apart on a 64 x 64 terrain
// sloping 0.25; then 20 frames, each a brush pass (untimed) that sets 300 rectangles of 4 x 4
// samples over the whole terrain to the heights they have, and a step (timed). Every body at rest
// is met by the brush and judged, then steps until it rests again. The unit is a step, a turn's
// figure the mean of its steps (the steps that judge every body among them). The job, checked
// every frame: no body rises more than 0.05 over where it rested.
Turn RestingBodiesUnderABrushOnASlope()
{
    Turn turn;
    GAME::TestSupport::TestEngine engine;
    PhysicsScene scene(engine);
    auto* terrain = static_cast<GAME::Terrain*>(scene.ground);
    for (unsigned int z = 0; z <= 64; ++z)
        for (unsigned int x = 0; x <= 64; ++x)
            if (!terrain->SetBaseHeight(x, z, kSlope * (float(x) - 32.0f))) {
                turn.failure = "the terrain refused the slope";
                return turn;
            }
    terrain->AddDirtyRect(GAME::DirtyRect(0, 0, 65, 65));
    terrain->Update(nullptr, 0, 0);
    scene.Frame(0);
    const GAME::Coords tilt = GAME::Coords::Rotation(GAME::Vec3(0.0f, 0.0f, 1.0f), std::atan(kSlope));
    for (int i = 0; i < kSlopeBodies; ++i) {
        const float x = 0.5f + float(i % 64);
        const float z = 0.5f + float(i / 64);
        GAME::Coords at = tilt;
        at.origin = GAME::Vec3(x, kSlope * (x - 32.0f), z) + tilt.yAxis * (kSlopeBody.y + 0.001f);
        scene.AddBox(at, kSlopeBody);
    }
    for (int frame = 0; frame < kFrames && (frame == 0 || scene.physics->GetNumEntities() > 0); ++frame)
        scene.Frame(20);
    if (scene.physics->GetNumResting() != kSlopeBodies) {
        turn.failure = "the bodies did not come to rest on the slope";
        return turn;
    }
    std::vector<float> rested;
    for (const PhysicsBox* body : scene.boxes)
        rested.push_back(GAME::TestSupport::LowestPoint(body->GetCoords().GetRegionCoords(), kSlopeBody));
    // The rectangles on a lattice of their own side over the whole terrain, the last ones again
    // half a side over.
    constexpr int kAcross = 64 / kSlopeBrushSide;
    int rose = 0;
    for (int frame = 0; frame < kSlopeFrames; ++frame) {
        for (int k = 0; k < kSlopeBrushed; ++k) {
            const int shift = (k / (kAcross * kAcross)) * kSlopeBrushSide / 2;
            const int x0 = (k % kAcross) * kSlopeBrushSide + shift;
            const int z0 = (k / kAcross % kAcross) * kSlopeBrushSide + shift;
            for (int z = z0; z < z0 + kSlopeBrushSide && z <= 64; ++z)
                for (int x = x0; x < x0 + kSlopeBrushSide && x <= 64; ++x)
                    terrain->SetBaseHeight(unsigned(x), unsigned(z), terrain->GetHeight(unsigned(x), unsigned(z)));
            terrain->AddDirtyRect(GAME::DirtyRect(x0, z0, kSlopeBrushSide, kSlopeBrushSide));
        }
        terrain->ProcessDirtyRects();
        const double start = ThreadSeconds();
        scene.Frame(20);
        turn.seconds += ThreadSeconds() - start;
        for (std::size_t i = 0; i < scene.boxes.size(); ++i) {
            const float lowest = GAME::TestSupport::LowestPoint(scene.boxes[i]->GetCoords().GetRegionCoords(), kSlopeBody);
            rose += lowest > rested[i] + 0.05f ? 1 : 0;
        }
    }
    turn.units = double(kSlopeFrames);
    if (rose != 0)
        turn.failure = "bodies rose more than 0.05 over where they rested in " + std::to_string(rose) + " body-frames";
    return turn;
}

void BM_RestingBodiesUnderABrushOnASlope(benchmark::State& state)
{
    GAME::Bench::ServeChildTurn([] { return ToChild(RestingBodiesUnderABrushOnASlope()); });
    AgainstTheReference(state, "BM_RestingBodiesUnderABrushOnASlope/", 1.5);
}
BENCHMARK(BM_RestingBodiesUnderABrushOnASlope)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Where each ray first meets the mesh (infinity for a miss), every `stride`-th ray.
Turn CastRays(const CollisionMeshData& data, int version, const std::vector<GAME::Ray>& rays, std::size_t stride,
              std::vector<float>& hits)
{
    GAME::PhysicsMesh mesh;
    const std::string stored = data.Serialize(version);
    Turn turn;
    if (!mesh.Initialize(stored.data(), static_cast<int>(stored.size()))) {
        turn.failure = "the mesh did not load";
        return turn;
    }
    hits.clear();
    std::vector<float> all;
    all.reserve(rays.size() / stride + 1);
    const double start = ThreadSeconds();
    for (std::size_t i = 0; i < rays.size(); i += stride) {
        GAME::Intersection hit;
        mesh.GetIntersection(rays[i], hit, GAME::PHYSICS_SURFACE_OTHER);
        all.push_back(hit.distance);
    }
    turn.seconds = ThreadSeconds() - start;
    turn.units = double(all.size());
    for (std::size_t i = 0; i < all.size(); i += stride == 1 ? 100 : 1)
        hits.push_back(all[i]);
    return turn;
}

void BM_CollisionMeshRaysAgainstAScan(benchmark::State& state)
{
    GAME::TestSupport::CollisionMeshData data =
        GAME::TestSupport::CollisionMeshData::RandomTriangles(20000, 21, 50.0f, 1.0f);
    data.BuildTree(8);

    std::mt19937 random(5);
    std::uniform_real_distribution<float> place(-60.0f, 60.0f);
    std::vector<GAME::Ray> rays;
    for (int i = 0; i < 100000; ++i) {
        const GAME::Vec3 from(place(random), place(random), place(random));
        const GAME::Vec3 to(place(random), place(random), place(random));
        rays.emplace_back(from, (to - from).Unit());
    }
    std::vector<float> treeHits, scanHits;
    double hitCount = 0;
    for (auto _ : state) {
        const Comparison comparison = CompareUntilStable(
            state, [&] { return CastRays(data, 2, rays, 1, treeHits); },
            [&] { return CastRays(data, 1, rays, 100, scanHits); },
            [&](const Turn&, const Turn&) -> std::string {
                if (treeHits.size() != scanHits.size())
                    return "the sides cast different rays";
                hitCount = 0;
                for (std::size_t i = 0; i < treeHits.size(); ++i) {
                    const bool treeHit = treeHits[i] < GAME::Infinity;
                    const bool scanHit = scanHits[i] < GAME::Infinity;
                    hitCount += treeHit ? 1 : 0;
                    if (treeHit != scanHit || (treeHit && std::fabs(treeHits[i] - scanHits[i]) > 1e-3f))
                        return "ray " + std::to_string(i * 100) + ": the tree and the scan found different hits";
                }
                return {};
            });
        if (comparison.turns == 0)
            return;
        state.SetIterationTime(comparison.aPerUnit * double(rays.size()));
        state.counters["tree_ns_per_ray"] = 1e9 * comparison.aPerUnit;
        state.counters["scan_ns_per_ray"] = 1e9 * comparison.bPerUnit;
        state.counters["tree_vs_scan"] = comparison.aVsB;
        state.counters["compared_rays_hit"] = hitCount;
        state.counters["turns"] = comparison.turns;
        state.counters["stable"] = comparison.stable ? 1 : 0;
    }
}
BENCHMARK(BM_CollisionMeshRaysAgainstAScan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
