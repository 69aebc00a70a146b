/*
 * Unwraps raw stamps and frame indices by adding the difference between neighbouring frames to
 * 64-bit totals. Process measures a frame against the raw values kept from the call before, so
 * frames must come in arrival order; Convert then scales the tick total. The state has no lock, so
 * calls that share an object must be serialised.
 */
#include "device/timestamp_converter.h"

#include "tarsa/base/log.h"

const uint32_t g_nTarsaMaxTimeStamp[c_nTarsaTimeStampKinds] = {0xFFFFFFFFu, 0xFFFFFFFFu, 524287u};
const uint32_t g_nTarsaMaxFrameIndex[c_nTarsaTimeStampKinds] = {4096u, 4096u, 4096u};
const double g_dTarsaTimeStampFactor[c_nTarsaTimeStampKinds] = {1.0, 2e-8, 1e-6};

// The fallback to 0 keeps m_nKind a valid index, which the table lookups rely on without checking.
CKoTimeStampConverter::CKoTimeStampConverter(uint32_t kind) : m_nKind(IsKnownKind(kind) ? kind : 0) {}

void CKoTimeStampConverter::Reset()
{
    m_nTicks = 0;
    m_nFrameIndex = 0;
    // All ones marks "no frame yet": Process then seeds both totals from the raw values.
    m_nLastStamp = 0xFFFFFFFFu;
    m_nLastFrameIndex = 0xFFFFFFFFu;
    m_nInterval = 0;
}

uint64_t CKoTimeStampConverter::Convert(uint64_t ticks) const
{
    double p = static_cast<double>(ticks) * g_dTarsaTimeStampFactor[m_nKind] * 1000000.0;
    // Adding half makes the truncating cast round: 130 ticks of kind 1 give 2.6, then 3.1, then 3.
    p += (p > 0) ? 0.5 : -0.5;
    // Kind 0 multiplies by a million, so a long-running device can exceed the
    // 64-bit range; converting such a double would be undefined.
    if (p >= 18446744073709551616.0) {
        return UINT64_MAX;
    }
    if (p <= 0) {
        return 0;
    }
    return static_cast<uint64_t>(p);
}

bool CKoTimeStampConverter::Process(uint32_t stamp, uint32_t frameIndex, uint64_t& outStamp, uint64_t& outIndex,
                                    void const* logOwner, bool reportJump)
{
    bool jump = false;
    if (m_nLastStamp == 0xFFFFFFFFu) {
        m_nTicks = stamp;
        m_nFrameIndex = frameIndex;
        outStamp = Convert(m_nTicks);
        outIndex = m_nFrameIndex;
    } else {
        const uint32_t wrap = g_nTarsaMaxTimeStamp[m_nKind];
        const uint32_t last = m_nLastStamp;
        uint32_t forward;
        uint32_t backward;
        if (stamp >= last) {
            forward = stamp - last;
            backward = (wrap - stamp) + last;
        } else {
            forward = stamp + (wrap - last);
            backward = last - stamp;
        }

        uint32_t step = forward;
        bool moveBack = false;
        if (backward < forward) {
            KoLogUtils::PrintLog(KoLogUtils::c_nLogWarning, "Device %p: ErrorData TimeStamp %u, OriTimeStamp %u \r\n",
                                 logOwner, last, stamp);
            // A zero interval must be ruled out before the division, and backward < m_nTicks keeps
            // the unsigned total from going below zero. With interval 33, last 1000 and stamp 900,
            // 100 / 33 = 3, so the step back is followed.
            if (m_nInterval != 0 && backward / m_nInterval < c_nTarsaMaxBackwardIntervals && backward < m_nTicks) {
                step = backward;
                moveBack = true;
            }
        }
        m_nTicks = moveBack ? m_nTicks - step : m_nTicks + step;
        // Converting the total, not the step, keeps rounding errors from adding up.
        outStamp = Convert(m_nTicks);

        if (m_nInterval == 0) {
            m_nInterval = step;
        } else if (reportJump) {
            // Both taken as signed 32-bit; widened so that the absolute value
            // of the most negative difference stays defined.
            const int64_t difference = static_cast<int32_t>(m_nInterval - step);
            const int64_t nominal = static_cast<int32_t>(m_nInterval);
            // With a nominal interval of 100, a step of 200 passes and 201 is a jump.
            if ((difference < 0 ? -difference : difference) > (nominal < 0 ? -nominal : nominal)) {
                KoLogUtils::PrintLog(KoLogUtils::c_nLogWarning, "Device %p: ErrorTimeStamp %u OriTimeStamp %u",
                                     logOwner, static_cast<unsigned int>(outStamp), stamp);
                jump = true;
            }
        }

        const uint32_t lastIndex = m_nLastFrameIndex;
        // Last 4095 and new 0 give 0 + (4096 - 4095) = 1.
        const uint32_t indexStep =
            (frameIndex >= lastIndex) ? frameIndex - lastIndex : frameIndex + (g_nTarsaMaxFrameIndex[m_nKind] - lastIndex);
        m_nFrameIndex += indexStep;
        outIndex = m_nFrameIndex;
    }
    m_nLastStamp = stamp;
    m_nLastFrameIndex = frameIndex;
    return jump;
}
