// CKoTarsaRecorder: IKoTarsaRecorder for a live device (tarsa/record/recorder.h).
//
// Made for a CKoTarsaDevice, it wraps the device's TCP-client factory with a
// CKoRecorderTap per connection (the link seam of net/tcp_client_factory.h);
// the taps and the recorder share one CKoRecorderCore. Start gathers the
// head from the device's own caches and getters.
#pragma once

#include <memory>

#include "foundation/ko_ref.h"
#include "record/recorder_core.h"
#include "record/recording_head.h"
#include "tarsa/record/recorder.h"

class CKoTarsaDevice;

class CKoTarsaRecorder : public IKoTarsaRecorder {
public:
    static int CreateInstance(IKoDevice* device, IKoTarsaRecorder** recorder);

    int Start(char const* path, SKoRecordingOptions const* options) override;
    int Stop() override;
    bool IsRecording() override;
    void GetStats(SKoRecordingStats& stats) override;

    // The head as Start would write it now (for tests and tarsactl).
    static SKoRecordingHeadInfo GatherHead(CKoTarsaDevice* device);

private:
    CKoTarsaRecorder() = default;
    ~CKoTarsaRecorder() override;
    int _Init(IKoDevice* device);

    KoRef<CKoTarsaDevice> m_pDevice;  // given back after the destructor has stopped the core
    std::shared_ptr<CKoRecorderCore> m_pCore;
};
