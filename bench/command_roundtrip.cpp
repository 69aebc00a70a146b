// Command round trips per second through the command transfer against the
// simulated device on loopback: request, acknowledgement, begin, data frames
// and end for each iteration.
#include <string>

#include <benchmark/benchmark.h>

#include "protocol/cmd_transfer.h"
#include "sim/sim.h"
#include "tarsa/base/log.h"

namespace {

class CountingDevice : public IKoCmdTransferCallBack {
public:
    int OnTransData(SKoCommand const& /*command*/, SKoProcFunParam const& param) override
    {
        bytes += static_cast<size_t>(param.nLength);
        return 0;
    }
    void OnNotifyDeviceWorkStatus(EKoDeviceWorkStatus /*status*/) override {}

    size_t bytes = 0;
};

// range(0): payload bytes of the one data frame the device answers with.
void BM_CommandRoundTrip(benchmark::State& state)
{
    KoLogUtils::SetLogLevel(1);
    const size_t replyBytes = static_cast<size_t>(state.range(0));
    tarsasim::Simulator sim;
    if (!sim.Start()) {
        state.SkipWithError("simulator did not start");
        return;
    }
    sim.SetHandler({4, 18, 2}, [replyBytes](tarsasim::DeviceState&, tarsasim::Frame const& request) {
        tarsasim::CommandReply reply;
        reply.AddData(request, std::vector<uint8_t>(replyBytes, 0x5A));
        return reply;
    });
    IKoRandomMemBlockPool* pool = nullptr;
    KoCreateRandomMemBlockPool(&pool);
    std::string address = sim.Address();
    CKoTarsaCmdTransfer* transfer = nullptr;
    if (!CKoTarsaCmdTransfer::CreateInstance(pool, &address[0], sim.Port(), 3, &transfer)) {
        KoSafeRelease(&pool);
        state.SkipWithError("transfer did not connect");
        return;
    }
    CountingDevice device;
    transfer->Register(&device);

    for (auto _ : state) {
        const int result = transfer->SendData(KoTarsaCmd_GetExpose, nullptr, 0, 5000);
        if (result != 0) {
            state.SkipWithError("command failed");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(device.bytes));
    KoSafeRelease(&transfer);
    KoSafeRelease(&pool);
    KoLogUtils::SetLogLevel(2);
}

BENCHMARK(BM_CommandRoundTrip)->Arg(8)->Arg(648)->Arg(65536)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
