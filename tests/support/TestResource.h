#pragma once

#include "data/resources/ResourceManager.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace GAME::TestSupport {

class TestResourceManager;

// A resource whose file scripts what its Initialize does, by directives before the content, each
// ended by ';':
//   result=N   Initialize answers the init result N
//   deps=a,b   Initialize takes references to a and b from its manager (as a mesh takes its
//              textures); PreLoadDependentResources queues them
//   gate       Initialize waits until the test opens this resource's gate
//   spin=N     Initialize busies itself for N microseconds
// The rest of the file is the content. It reports to its manager's statistics, so that tests
// can see double and concurrent loads.
class TestResource : public Resource {
public:
    TestResource(BaseResourceManager* manager, const std::string& fileName);
    ~TestResource() override;

    InitResult Initialize(const void* data, int size) override;
    void InitializeDefault() override;
    void Destroy() override;
    void PreLoadDependentResources() override;
    std::string GetDebugInfo() const override;

    // "default" after InitializeDefault; empty without data.
    std::string GetContent() const;
    int GetInitializeCount() const { return initializeCount_.load(); }

private:
    TestResourceManager& Manager() const;
    void FreeData();

    mutable std::mutex dataMutex_;
    std::string content_;
    std::vector<const Resource*> dependencies_;
    bool hasData_ = false;
    unsigned int countedBytes_ = 0; // reported to the manager's memory usage
    std::atomic<bool> inInitialize_{false};
    std::atomic<int> initializeCount_{0};
};

// The manager of test resources, with the statistics and gates they report to.
class TestResourceManager : public ResourceManager<TestResource> {
public:
    struct Statistics {
        std::atomic<int> initializes{0};
        std::atomic<int> defaults{0};
        std::atomic<int> destroys{0};
        std::atomic<int> deletes{0};
        std::atomic<int> concurrentLoads{0}; // Initialize entered while running on another thread
        std::atomic<int> doubleLoads{0};     // Initialize on data that was never unloaded
    };

    using ResourceManager<TestResource>::ResourceManager;
    ~TestResourceManager() override;

    Statistics statistics;

    // Names in the order their Initialize ran.
    std::vector<std::string> LoadOrder();
    void RecordLoad(const std::string& name);

    // Gates of resources whose file says "gate".
    void OpenGate(const std::string& name);
    void OpenAllGates();
    // Whether a load of `name` reaches its gate within the time.
    bool WaitUntilAtGate(const std::string& name, int milliseconds = 10000);
    void PassGate(const std::string& name); // for TestResource

private:
    struct Gate {
        bool open = false;
        int waiting = 0;
    };
    std::mutex gateMutex_;
    std::condition_variable gateChanged_;
    std::map<std::string, Gate> gates_;
    bool allOpen_ = false;
    std::mutex orderMutex_;
    std::vector<std::string> loadOrder_;
};

} // namespace GAME::TestSupport
