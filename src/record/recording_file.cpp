// CKoRecordingFile: IKoRecordingFile over a CKoRecordingReader, reading one
// chunk at a time.
#include <memory>
#include <new>

#include "record/recording_reader.h"
#include "tarsa/record/recording_file.h"
#include "tarsa/status.h"

namespace {

// The read position is the pair m_nChunk and m_nInChunk, with m_Chunk holding the decoded chunk.
// m_bLoaded tells whether m_Chunk really matches m_nChunk; while it is false, NextFrame loads that
// chunk before returning anything.
class CKoRecordingFile : public IKoRecordingFile {
public:
    static int CreateInstance(char const* path, IKoRecordingFile** file)
    {
        if (file == nullptr) {
            return c_nKoInvalidArgument;
        }
        *file = nullptr;
        CKoRecordingFile* created = new (std::nothrow) CKoRecordingFile();
        if (created == nullptr) {
            return c_nKoNoMemBlock;
        }
        const int r = created->_Init(path);
        if (r != 0) {
            KoSafeRelease(&created);
            return r;
        }
        *file = created;
        return 0;
    }

    // The pointer leads into m_Reader, so it must not outlive this object.
    SKoRecordingHead const* GetHead() override { return &m_Reader.Head().Head; }

    int GetSetting(uint32_t key, uint32_t* words, uint32_t count) override
    {
        if (words == nullptr && count > 0) {
            return c_nKoInvalidArgument;
        }
        return m_Reader.Head().GetWords(key, words, count) ? 0 : c_nKoRecordingNotRecorded;
    }

    void GetInfo(SKoRecordingFileInfo& info) override
    {
        info.nFrameCount = m_Reader.FrameCount();
        info.nChunkCount = m_Reader.Chunks().size();
        info.nDamaged = m_Reader.Damage().size();
        info.nCutBytes = m_Reader.CutBytes();
        // The dropped count is stored only in the close record; for an unclosed recording, 0 means
        // unknown.
        info.nDroppedFrames = m_Reader.IsClosed() ? m_Reader.CloseRecord().nDroppedFrames : 0;
        info.bClosed = m_Reader.IsClosed() ? 1 : 0;
        info.nFormatMajor = c_nKoRecordingFormatMajor;
        info.nFormatMinor = m_Reader.FormatMinor();
    }

    int NextFrame(SKoRecordedFrame& frame) override
    {
        // A loop rather than a single step, because several damaged chunks may follow one another:
        // if chunk 3 is used up and 4 and 5 fail to load, the next frame comes from chunk 6.
        while (!m_bLoaded || m_nInChunk >= m_Chunk.Frames.size()) {
            if (m_bLoaded) {
                ++m_nChunk;
                m_nInChunk = 0;
            }
            if (m_nChunk >= m_Reader.Chunks().size()) {
                // With the flag cleared, further calls return the end code again without advancing
                // m_nChunk.
                m_bLoaded = false;
                return c_nKoRecordingEnd;
            }
            m_bLoaded = m_Reader.ReadChunk(m_nChunk, m_Chunk) == 0;
            if (!m_bLoaded) {
                ++m_nChunk;  // damaged: skipped
                m_nInChunk = 0;
            }
        }
        auto const& f = m_Chunk.Frames[m_nInChunk];
        frame.nNumber = f.nNumber;
        frame.nMonoNs = f.nMonoNs;
        frame.nWallNs = f.nWallNs;
        // The bytes belong to m_Chunk, which the next chunk load refills, so the caller must
        // finish with them before calling NextFrame or SeekFrame again.
        frame.pData = m_Chunk.FrameBytes(m_nInChunk);
        frame.nLength = f.nLength;
        frame.nReserved = 0;
        ++m_nInChunk;
        return 0;
    }

    int SeekFrame(uint64_t frame) override
    {
        const size_t c = m_Reader.FindChunkByFrame(frame);
        if (c >= m_Reader.Chunks().size()) {
            return c_nKoRecordingEnd;
        }
        m_nChunk = c;
        m_bLoaded = m_Reader.ReadChunk(c, m_Chunk) == 0;
        // With chunks of 100 frames each, frame 250 is found in chunk 2, whose first frame is 200,
        // giving position 50.
        m_nInChunk = static_cast<size_t>(frame - m_Reader.Chunks()[c].nFirstFrame);
        if (!m_bLoaded) {
            // m_nChunk stays on the damaged chunk, so a following NextFrame tries it once more,
            // skips it and continues with the next readable one. A frame number outside the
            // recording, by contrast, leaves the position untouched.
            m_nInChunk = 0;
            return c_nKoRecordingChunkDamaged;
        }
        return 0;
    }

private:
    CKoRecordingFile() = default;
    ~CKoRecordingFile() override = default;
    int _Init(char const* path) { return path == nullptr ? c_nKoInvalidArgument : m_Reader.Open(path); }

    CKoRecordingReader m_Reader;
    SKoRecordingChunkFrames m_Chunk;
    size_t m_nChunk = 0;
    size_t m_nInChunk = 0;
    bool m_bLoaded = false;
};

}  // namespace

TARSA_EXTERN_C int KoOpenRecording(char const* path, IKoRecordingFile** file)
{
    return CKoRecordingFile::CreateInstance(path, file);
}
