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
    double Width;
    double Height;
};
static_assert(sizeof(SKoNLSizeD) == 16, "SKoNLSizeD is two doubles");

/// One target triangle, three values as the device's algorithm expects them.
struct SKoNLTriangleInfo {
    double Value[3];
};
static_assert(sizeof(SKoNLTriangleInfo) == 24, "SKoNLTriangleInfo is three doubles");

// Statuses of the auto-detection operations, which detectors do not offer
// (c_nKoDetectNotSupported, -80000) and of QueryAlgo without an algorithm
// (c_nKoDetectNoAlgo, -59994): declared in tarsa/status.h.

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
    virtual bool IsAutoDetecting() = 0;
    virtual int GetDetectResult(IKoDetectResult** result) = 0;
    virtual void RegisterResultSink(IKoEyeDeviceSink* sink) = 0;
    virtual void UnRegisterResultSink() = 0;
    virtual int QueryAlgo(IKoEyeAlgo** algo) = 0;
};

class TARSA_INTERFACE IKoDetectShape : public IKoDetect {
public:
    /// 10: the detection distance range, minimum first.
    virtual int SetDetectDistance(int minimum, int maximum) = 0;
    /// 11: the stored range.
    virtual void GetDetectDistance(int& minimum, int& maximum) = 0;
    /// 12, 13: a shape count kept on the host only (0 at first); never sent.
    virtual void SetCheckShapeCount(int count) = 0;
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
    virtual int SetDetectRectParam(std::vector<SKoNLSizeD> const& sizes) = 0;
    virtual void GetDetectRectParam(std::vector<SKoNLSizeD>& sizes) = 0;
};

/// Code 6. The target triangles travel with the next Detect.
class TARSA_INTERFACE IKoDetectTriangle : public IKoDetectShape {
public:
    unsigned int GetDetectType() override { return 6; }
    virtual int SetDetectTriangleParam(std::vector<SKoNLTriangleInfo> const& triangles) = 0;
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
    virtual unsigned char GetCatchDirect() = 0;
    virtual void SendWorkpieceStandardFile(char const* path) = 0;
    virtual void SendMachineDataFile(char const* path) = 0;
};

/// Code 8. The range (first <= second) is sent when it changes.
class TARSA_INTERFACE IKoDetectCowNipple : public IKoDetect {
public:
    unsigned int GetDetectType() override { return 8; }
    virtual int SetDetectCowNippleParam(int first, int second) = 0;
    virtual int GetDetectCowNippleParam(int& first, int& second) = 0;
};

/// Code 9. The target width is kept on the host only.
class TARSA_INTERFACE IKoDetectRedDates : public IKoDetect {
public:
    unsigned int GetDetectType() override { return 9; }
    virtual int SetTargetWidth(double width) = 0;
};

/// Code 10. The target width is kept on the host only.
class TARSA_INTERFACE IKoDetectAsparagus : public IKoDetect {
public:
    unsigned int GetDetectType() override { return 10; }
    virtual int SetTargetWidth(double width) = 0;
};
