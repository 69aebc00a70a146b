/// @file
/// Detector objects: the host's handle on one detection algorithm of the
/// device (line, rectangle, triangle, workpiece slot, cow teat, red dates,
/// asparagus).
///
/// A detector is made unattached by IKoDetectFactory::CreateDetectObj from its
/// detect type code and attached to one open device. It remembers the
/// parameters last set and turns each change and each Detect into one device
/// command, returning the device's status (-1 when no device is attached or an
/// argument is refused). The results of the detections it starts arrive
/// through the device's detection path as the result objects of
/// tarsa/detect/*_result(s).h. A detector has no lock: drive it from one thread
/// at a time.
#pragma once

#include <vector>

#include "tarsa/device/device_types.h"
#include "tarsa/status.h"
#include "tarsa/unknown.h"

class IKoDetectResult;
class IKoEyeDeviceSink;
class IKoEyeAlgo;

/// The two side lengths of one target rectangle, in the device's order.
struct SKoNLSizeD {
    double Width;  ///< first side length, millimetres
    double Height;  ///< second side length, millimetres
};
static_assert(sizeof(SKoNLSizeD) == 16, "SKoNLSizeD is two doubles");

/// One target triangle, three values as the device's algorithm expects them.
struct SKoNLTriangleInfo {
    double Value[3];  ///< the three values, in the device's order
};
static_assert(sizeof(SKoNLTriangleInfo) == 24, "SKoNLTriangleInfo is three doubles");

// Statuses of the auto-detection operations, which detectors do not offer
// (c_nKoDetectNotSupported, -80000) and of QueryAlgo without an algorithm
// (c_nKoDetectNoAlgo, -59994): declared in tarsa/status.h.

/// A detector: configures one of the device's shape or produce algorithms and
/// runs single detections with it (made by the KoCreateDetect... functions of
/// detect_factory.h). It holds a reference to its device; commands go through
/// the device one at a time, so a detector may be used from any thread.
/// Operations returning int give 0 or a status as IKoTarsaDetectDevice::ExecuteCmd.
class TARSA_INTERFACE IKoDetect : public IKoUnknown {
public:
    /// 1: the detector's detect type code.
    virtual unsigned int GetDetectType() = 0;
    /// 2: does nothing (the output is left untouched).
    virtual void GetResolution(SKoVideoResolution& resolution) = 0;
    /// 3: starts one detection on the attached device.
    virtual int Detect() = 0;
    /// 4 to 9: auto detection is not available through detectors:
    /// EnableAutoDetect -80000, IsAutoDetecting false, GetDetectResult -1,
    /// the sink operations do nothing, QueryAlgo -59994.
    virtual int EnableAutoDetect(bool enable) = 0;
    /// 5: always false.
    virtual bool IsAutoDetecting() = 0;
    /// 6: returns -1 and writes nothing.
    virtual int GetDetectResult(IKoDetectResult** result) = 0;
    /// 7: does nothing.
    virtual void RegisterResultSink(IKoEyeDeviceSink* sink) = 0;
    /// 8: does nothing.
    virtual void UnRegisterResultSink() = 0;
    /// 9: c_nKoDetectNoAlgo; the output is not written.
    virtual int QueryAlgo(IKoEyeAlgo** algo) = 0;
};

/// A detector of shapes (lines, rectangles, triangles, workpiece slots) within a
/// distance range, in millimetres.
class TARSA_INTERFACE IKoDetectShape : public IKoDetect {
public:
    /// 10: the detection distance range, minimum first.
    virtual int SetDetectDistance(int minimum, int maximum) = 0;
    /// 11: the stored range.
    virtual void GetDetectDistance(int& minimum, int& maximum) = 0;
    /// 12, 13: a shape count kept on the host only (0 at first); never sent.
    virtual void SetCheckShapeCount(int count) = 0;
    /// 13: the stored shape count.
    virtual int GetCheckShapeCount() = 0;
};

/// Code 4. SetDetectDistance refuses minimum >= maximum; an unchanged range
/// answers 0 without sending.
class TARSA_INTERFACE IKoDetectLine : public IKoDetectShape {
public:
    unsigned int GetDetectType() override { return 4; }
};

/// Code 5. The target sizes travel with the next Detect.
class TARSA_INTERFACE IKoDetectRect : public IKoDetectShape {
public:
    unsigned int GetDetectType() override { return 5; }
    /// Stores the target rectangles (sides in millimetres) for the next Detect;
    /// 0, or -1 for a detector without a device.
    virtual int SetDetectRectParam(std::vector<SKoNLSizeD> const& sizes) = 0;
    /// The stored target rectangles.
    virtual void GetDetectRectParam(std::vector<SKoNLSizeD>& sizes) = 0;
};

/// Code 6. The target triangles travel with the next Detect.
class TARSA_INTERFACE IKoDetectTriangle : public IKoDetectShape {
public:
    unsigned int GetDetectType() override { return 6; }
    /// Stores the target triangles for the next Detect; 0, or -1 for a detector
    /// without a device.
    virtual int SetDetectTriangleParam(std::vector<SKoNLTriangleInfo> const& triangles) = 0;
    /// The stored target triangles.
    virtual void GetDetectTriangleParam(std::vector<SKoNLTriangleInfo>& triangles) = 0;
};

/// Code 7. The two file operations send the whole content of a host file
/// (opened read-only, as given); an empty, missing or oversized file sends
/// nothing.
class TARSA_INTERFACE IKoDetectWorkPieceSlot : public IKoDetectShape {
public:
    unsigned int GetDetectType() override { return 7; }
    /// The direction is sent when it changes; an unchanged one answers 0.
    virtual int SetCatchDirect(unsigned char direction) = 0;
    /// The stored catch direction.
    virtual unsigned char GetCatchDirect() = 0;
    /// Sends the workpiece standard file at path to the device.
    virtual void SendWorkpieceStandardFile(char const* path) = 0;
    /// Sends the machine data file at path to the device.
    virtual void SendMachineDataFile(char const* path) = 0;
};

/// Code 8. The range (first <= second) is sent when it changes.
class TARSA_INTERFACE IKoDetectCowNipple : public IKoDetect {
public:
    unsigned int GetDetectType() override { return 8; }
    /// The detection range, sent when it changes: 0 or the device's status;
    /// -1 when first > second (nothing is sent).
    virtual int SetDetectCowNippleParam(int first, int second) = 0;
    /// The stored range.
    virtual int GetDetectCowNippleParam(int& first, int& second) = 0;
};

/// Code 9. The target width is kept on the host only.
class TARSA_INTERFACE IKoDetectRedDates : public IKoDetect {
public:
    unsigned int GetDetectType() override { return 9; }
    /// Stores the target width, millimetres; returns 0.
    virtual int SetTargetWidth(double width) = 0;
};

/// Code 10. The target width is kept on the host only.
class TARSA_INTERFACE IKoDetectAsparagus : public IKoDetect {
public:
    unsigned int GetDetectType() override { return 10; }
    /// Stores the target width, millimetres; returns 0.
    virtual int SetTargetWidth(double width) = 0;
};
