// The network shims: what goes to the server, what is counted, the statistics dump, and who
// deletes a command handed over.
#include "core/system/TimeSystem.h"
#include "entities/ActorConfigCommand.h"
#include "entities/CharacterAction.h"
#include "net/ClientNetworkShim.h"
#include "net/ServerNetworkShim.h"
#include "net/StubNetworkShim.h"
#include "net/managers/ConnectionManager.h"
#include "net/packets/ChatPacket.h"

#include "support/FakeOs.h"
#include "support/TempFolder.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace GAME {
namespace {

// Remembers what is sent to the server.
class SentRecorder : public ConnectionManager {
public:
    // Records the type and send time instead of sending, and reports success.
    bool SendPacketToServer(NetPacket& packet) override
    {
        sent.push_back({packet.GetPacketType(), packet.GetHeader().GetSendTime()});
        return true;
    }
    struct Sent {
        PACKET_TYPE type;
        unsigned int sendTime;
    };
    // Kept in call order, so tests can check what went first.
    std::vector<Sent> sent;
};

class ShimEngine : public TestSupport::TestEngine {
public:
    ShimEngine()
    {
        auto client = std::make_unique<SentRecorder>();
        // A raw pointer kept for the test; the engine owns the recorder from here on.
        recorder = client.get();
        // Installed as the client manager, with none given for the server.
        ReplaceConnectionManagers(std::move(client), nullptr);
        SetAsNetworkClient();
    }
    SentRecorder* recorder = nullptr;
};

// A packet whose deletion is counted.
class CountedPacket : public ChatPacket {
public:
    // The type is written into the header, so each test chooses the type the shim sees.
    CountedPacket(PACKET_TYPE type, int& deleted) : deleted_(deleted) { GetHeader().SetPacketType(type); }
    // Counts every deletion into the test's counter, which must outlive the packet.
    ~CountedPacket() override { ++deleted_; }

private:
    int& deleted_;
};

class TestAction : public CharacterAction {
public:
    TestAction(unsigned int objectId, PACKET_TYPE type, int& deleted)
        : CharacterAction(0), objectId_(objectId), type_(type), deleted_(deleted)
    {
    }
    // A new packet on each call, left to the shim to delete; the tests count those deletions.
    NetPacket* GetNetPacket() override { return new CountedPacket(type_, deleted_); }
    unsigned int GetObjectId() const override { return objectId_; }

private:
    unsigned int objectId_;
    PACKET_TYPE type_;
    int& deleted_;
};

class TestCommand : public ActorConfigCommand {
public:
    TestCommand(unsigned int parent, bool travels, int& packetsDeleted, int& commandsDeleted)
        : ActorConfigCommand(parent), packetsDeleted_(packetsDeleted), commandsDeleted_(commandsDeleted)
    {
        // Sets whether the command may go over the network at all.
        SetSupportsNetwork(travels);
    }
    ~TestCommand() override { ++commandsDeleted_; }
    NetPacket* GetNetPacket() override { return new CountedPacket(static_cast<PACKET_TYPE>(84), packetsDeleted_); }

private:
    int& packetsDeleted_;
    int& commandsDeleted_;
};

class NetworkShimTest : public ::testing::Test {
protected:
    void SetUp() override { InitializeTimeSystem(); }

    TestSupport::FakeOs os;
    ShimEngine engine;
    int packetsDeleted = 0;
    int commandsDeleted = 0;
};

TEST_F(NetworkShimTest, ActionsAndCommandsGoToTheServerWhetherOrNotTheyAreCounted)
{
    for (const bool statistics : {false, true}) {
        SCOPED_TRACE(statistics);
        engine.recorder->sent.clear();
        // Counters and recordings are reset so that each pass checks only its own sends.
        packetsDeleted = commandsDeleted = 0;
        ClientNetworkShim shim;
        shim.SetNetworkStats(statistics);
        TestAction action(0x10000001u, static_cast<PACKET_TYPE>(65), packetsDeleted);
        shim.SendCharacterAction(&action);
        // The command is stamped with the machine time after this advance.
        os.AdvanceMilliseconds(1234);
        shim.SendConfigCommand(std::make_unique<TestCommand>(0x10000001u, true, packetsDeleted, commandsDeleted));
        ASSERT_EQ(engine.recorder->sent.size(), 2u);
        EXPECT_EQ(engine.recorder->sent[0].type, static_cast<PACKET_TYPE>(65));
        EXPECT_EQ(engine.recorder->sent[1].type, static_cast<PACKET_TYPE>(84));
        EXPECT_EQ(engine.recorder->sent[1].sendTime, static_cast<unsigned int>(GetMachineTime()));
        // Both packets the shim built were deleted, and so was the command handed over.
        EXPECT_EQ(packetsDeleted, 2);
        EXPECT_EQ(commandsDeleted, 1);
        // Per-object, per-type records exist only with statistics on.
        EXPECT_EQ(shim.GetPacketStats(0x10000001u, static_cast<PACKET_TYPE>(65)) != nullptr, statistics);
        EXPECT_EQ(shim.GetPacketStats(0x10000001u, static_cast<PACKET_TYPE>(84)) != nullptr, statistics);
    }
}

TEST_F(NetworkShimTest, ACommandThatCannotTravelIsNeitherSentNorCountedButEveryShimDeletesIt)
{
    std::vector<std::unique_ptr<NetworkShim>> shims;
    shims.push_back(std::make_unique<ClientNetworkShim>());
    shims.push_back(std::make_unique<ServerNetworkShim>());
    shims.push_back(std::make_unique<StubNetworkShim>());
    for (auto& shim : shims) {
        shim->SetNetworkStats(true);
        // Handed over as a unique_ptr, so the command is destroyed whatever the shim does with it.
        shim->SendConfigCommand(std::make_unique<TestCommand>(7, false, packetsDeleted, commandsDeleted));
        EXPECT_EQ(shim->GetPacketStats(7, static_cast<PACKET_TYPE>(84)), nullptr);
    }
    EXPECT_TRUE(engine.recorder->sent.empty());
    // One deletion per shim, and none of the shims sent anything.
    EXPECT_EQ(commandsDeleted, 3);

    // The stub sends nothing at all, and deletes a command that could travel too.
    shims[2]->SendConfigCommand(std::make_unique<TestCommand>(7, true, packetsDeleted, commandsDeleted));
    TestAction action(7, static_cast<PACKET_TYPE>(65), packetsDeleted);
    shims[2]->SendCharacterAction(&action);
    EXPECT_TRUE(engine.recorder->sent.empty());
    EXPECT_EQ(commandsDeleted, 4);
    // No CountedPacket has been deleted, the stub's sends included.
    EXPECT_EQ(packetsDeleted, 0);
}

TEST_F(NetworkShimTest, TheDumpListsEachObjectAndTypeInOrder)
{
    ClientNetworkShim shim;
    shim.SetNetworkStats(true);
    struct Send {
        unsigned int object;
        int type;
    };
    // Object 20 sends twice of type 69 (its name is then looked up: the object is gone).
    const Send sends[] = {{20, 69}, {10, 65}, {20, 66}, {20, 69}, {10, 69}};
    for (const Send& send : sends) {
        TestAction action(send.object, static_cast<PACKET_TYPE>(send.type), packetsDeleted);
        shim.SendCharacterAction(&action);
        // 100 ms between sends. Each object and type has fewer than 5 packets, which leaves every
        // max rate at 0.
        os.AdvanceMilliseconds(100);
    }
    TestSupport::TempFolder folder;
    const std::string path = (folder.Path() / "stats.csv").string();
    // Writes the collected statistics as CSV to the path.
    shim.DumpPacketStatsToFile(path.c_str());
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // Rows are ordered by object id, then by type number: object 20 sent type 69 before 66, yet 66
    // comes first.
    EXPECT_EQ(text.str(), "Verbose Packet Data\n"
                          "Object Id,Parent Name,Packet Type,Max Pkt Rate (avg over 5 pkts),"
                          "Max Pkt Rate (avg over 10 pkts),Max Pkt Rate (avg over 50 pkts),"
                          "Max Pkt Rate (avg over 100 pkts),Total\n"
                          "10,,MoveToPacket,0,0,0,0,1\n"
                          "10,,AttackPacket,0,0,0,0,1\n"
                          "20,,WalkPacket,0,0,0,0,1\n"
                          "20,Unable to get object name,AttackPacket,0,0,0,0,2\n");

    // A file that cannot be opened is no failure of the game.
    shim.DumpPacketStatsToFile((folder.Path() / "missing" / "stats.csv").string().c_str());
}

} // namespace
} // namespace GAME
