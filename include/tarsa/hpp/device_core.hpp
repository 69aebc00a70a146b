// What a tarsa::device and the streams it started share (internal to the C++
// layer): the library's device object, its pools and the stream receiver.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "tarsa/base/mem_block.h"
#include "tarsa/base/surface.h"
#include "tarsa/device/tarsa_device.h"
#include "tarsa/hpp/discovery.hpp"
#include "tarsa/hpp/error.hpp"
#include "tarsa/hpp/ref.hpp"
#include "tarsa/hpp/stream_sink.hpp"

namespace tarsa {
namespace detail {

struct device_core {
    // Declared first, destroyed last: the device (released below first)
    // joins its receive thread before the receiver it calls goes away.
    stream_sink sink;
    ref<IKoSurfacePool> surfaces;
    ref<IKoRandomMemBlockPool> blocks;
    ref<IKoDevice> device;
    IKoTarsaDevice* tarsa = nullptr;  // the same object as `device`
    device_record record;
    std::mutex stream_lock;            // one stream at a time
    bool streaming = false;            // under stream_lock
    uint64_t stream_number = 0;        // under stream_lock: counts the streams started

    explicit device_core(device_record const& r) : record(r)
    {
        if (!KoCreateSurfacePool(&surfaces.put()) || !KoCreateRandomMemBlockPool(&blocks.put())) {
            throw error(c_nKoNoMemBlock, "device");
        }
        if (!KoCreateTarsaDevice(record.info, surfaces.get(), blocks.get(), &device.put())) {
            throw error(c_nKoInvalidArgument, "device");
        }
        tarsa = dynamic_cast<IKoTarsaDevice*>(device.get());
        if (tarsa == nullptr) {
            throw error(c_nKoNotSupported, "device");
        }
    }
    device_core(device_core const&) = delete;
    device_core& operator=(device_core const&) = delete;

    ~device_core()
    {
        end_stream();
        if (device) {
            device->Close();
        }
        device.reset();  // joins the receive thread while `sink` still lives
    }

    // Starts continuous detection into the receiver; `number` names it for
    // end_stream.
    int begin_stream(std::size_t capacity, uint64_t& number) noexcept
    {
        std::lock_guard<std::mutex> lock(stream_lock);
        if (streaming) {
            return c_nKoAutoDetecting;
        }
        sink.begin(capacity, stream_number + 1, device.get());
        const int status = tarsa->BeginGetAutoDetect(&sink, nullptr);
        if (status != ok) {
            sink.end();
            return status;
        }
        streaming = true;
        number = ++stream_number;
        return ok;
    }

    // Stops stream `number` (0: whichever runs), so that a stopped stream's
    // handle never ends the device's next one. The receiver takes nothing
    // more whatever the device answered.
    int end_stream(uint64_t number = 0) noexcept
    {
        std::lock_guard<std::mutex> lock(stream_lock);
        if (!streaming || (number != 0 && number != stream_number)) {
            return ok;
        }
        const int status = tarsa->EndGetAutoDetect();
        sink.end();
        streaming = false;
        return status;
    }
};

}  // namespace detail
}  // namespace tarsa
