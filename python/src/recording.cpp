// tarsa.Recorder and tarsa.Recording: a device's stream written to a file,
// and the file read back as an iterator of Profile.
//
// Waits for the file or the playback run without the GIL, as the device's
// calls do.
#include <optional>

#include <pybind11/stl.h>

#include "bindings.h"

namespace tarsa_py {

namespace {

// Wraps the library's recorder and its playback for Python, each held in an optional. The wrapped
// object is created in the constructor's body, so that this work can run inside Unlocked(),
// without the GIL. A recorder stays in place after Stop(), so its counts can still be read. A
// recording is emptied by Close(), and its other methods take the empty optional as the closed
// state.
class Recorder {
public:
    Recorder(tarsa::device& dev, std::string const& path, bool compress)
    {
        // The braces set every field to zero, so options not named below are passed as 0. The size
        // field tells the library how large the caller's struct is.
        SKoRecordingOptions options{};
        options.nSize = sizeof(options);
        // The library's flag has the opposite sense: compress = True must become 0.
        options.bNoCompress = compress ? 0 : 1;
        // If this throws, construction fails and Python gets no half-made Recorder.
        Unlocked([&] { m_recorder.emplace(dev, path, &options); });
    }

    // Returns the status of the writing and does not raise, so callers of stop() have to look at
    // the value.
    int Stop()
    {
        return m_recorder ? Unlocked([&] { return m_recorder->stop(); }) : 0;
    }

    py::dict Stats() const
    {
        // An empty optional yields a zeroed struct, so the dict has the same keys in either case.
        const SKoRecordingStats s = m_recorder ? m_recorder->stats() : SKoRecordingStats{};
        py::dict d;
        d["frames_seen"] = s.nFramesSeen;
        d["frames_written"] = s.nFramesWritten;
        d["frames_dropped"] = s.nFramesDropped;
        d["raw_bytes"] = s.nRawBytes;
        d["stored_bytes"] = s.nStoredBytes;
        d["file_bytes"] = s.nFileBytes;
        // Compared with 0 so that Python gets True or False and not a number.
        d["recording"] = s.bRecording != 0;
        return d;
    }

private:
    std::optional<tarsa::recorder> m_recorder;
};

// Plays a file back one profile at a time. The optional is filled on construction and emptied by
// Close(); after that Next() ends the iteration, while Open() raises ValueError.
class Recording {
public:
    explicit Recording(std::string const& path)
    {
        Unlocked([&] { m_recording.emplace(path); });
    }

    tarsa::profile Next()
    {
        // A loop over a closed recording simply ends, as at the end of the file.
        if (!m_recording) {
            throw py::stop_iteration();
        }
        tarsa::profile p;
        const int status = Unlocked([&] { return m_recording->next(p); });
        // An empty queue means here that the playback is over. It is tested before Check(), so
        // that the normal end becomes StopIteration and is not treated as a failure.
        if (status == c_nKoResultQueueEmpty) {
            throw py::stop_iteration();
        }
        // Has to come before the return: after a failed read, p would be handed out without a
        // frame in it.
        Check(status, "Recording.__next__");
        return p;
    }

    void Close()
    {
        // Resetting an empty optional does nothing, which is why close() may be called again, also
        // by __exit__ after an explicit close().
        Unlocked([&] { m_recording.reset(); });
    }

    // Guards the properties record and frame_count, which would otherwise dereference an empty
    // optional after Close().
    tarsa::recording const& Open() const
    {
        if (!m_recording) {
            throw py::value_error("the recording is closed");
        }
        return *m_recording;
    }

private:
    std::optional<tarsa::recording> m_recording;
};

}  // namespace

void BindRecording(py::module_& m)
{
    // keep_alive ties argument 2, the device, to argument 1, the new Recorder: Python cannot free
    // the device while the recorder still exists, even if the caller drops the last name for it.
    py::class_<Recorder>(m, "Recorder",
                         "Records everything a device receives into a recording file while the device is used\n"
                         "as usual. Make it before the device's stream starts (the device reconnects once, so\n"
                         "that the recording holds the whole stream). A context manager; stop() closes the file.")
        .def(py::init<tarsa::device&, std::string const&, bool>(), py::arg("device"), py::arg("path"),
             py::arg("compress") = true, py::keep_alive<1, 2>(),
             "Starts recording `device` into `path` (replaced if it exists); compress: zstd chunks.")
        .def("stop", &Recorder::Stop,
             "Writes what is queued, the index and the closing record and closes the file; the status of "
             "the writing (0 when all went well).")
        .def_property_readonly("stats", &Recorder::Stats,
                               "Counts so far: frames_seen, frames_written, frames_dropped, raw_bytes, "
                               "stored_bytes, file_bytes, recording.")
        .def(
            "__enter__", [](Recorder& r) -> Recorder& { return r; }, "Returns the recorder itself.")
        .def(
            "__exit__", [](Recorder& r, py::args) { r.Stop(); }, "Stops the recording (see stop()).");

    // iter() gives back the recording itself, so there is one position for all loops: a second
    // loop goes on where the first stopped. The lambdas of record and frame_count return by value,
    // so what they gave stays usable after close().
    py::class_<Recording>(m, "Recording",
                          "A recording file read back as an iterator of Profile, as fast as the profiles are\n"
                          "taken. The profiles are those the live host got (points, pixels, images, frame\n"
                          "indices, stamps), with the same zero-copy numpy views as a stream's. A context\n"
                          "manager; close() ends the playback (profiles taken stay valid).\n\n"
                          "Raises tarsa.Error for a file that is missing (c_nKoRecordingIoError), no recording\n"
                          "(c_nKoRecordingNotARecording), of a newer format or with a damaged head.")
        .def(py::init<std::string const&>(), py::arg("path"), "Opens the recording at `path`.")
        .def("__iter__", [](Recording& r) -> Recording& { return r; })
        .def("__next__", &Recording::Next)
        .def("close", &Recording::Close, "Stops the playback and closes the file. Idempotent.")
        .def_property_readonly(
            "record", [](Recording const& r) { return r.Open().record(); },
            "The recorded device's DeviceRecord (identifier, address, resolution, ...).")
        .def_property_readonly(
            "frame_count", [](Recording const& r) { return r.Open().frame_count(); },
            "Frames recorded (profiles and the device's other frames): an upper bound of the profiles.")
        .def(
            "__enter__", [](Recording& r) -> Recording& { return r; }, "Returns the recording itself.")
        .def(
            "__exit__", [](Recording& r, py::args) { r.Close(); }, "Closes the recording (see close()).");
}

}  // namespace tarsa_py
