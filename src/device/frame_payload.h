// The pieces of frame handling that the live device and playback share, so
// that a recorded frame becomes the same result as the frame did live: the
// payload window of a frame, the raw stamp of a continuous result, and the
// eye images of an image frame.
#pragma once

#include <cstdint>

#include "tarsa/base/mem_block.h"
#include "tarsa/base/surface.h"
#include "tarsa/protocol/command.h"
#include "tarsa/results/result_data_mem_block.h"
#include "tarsa/results/roi_rect.h"

class CKoPackageParser;

// A container over the payload of the frame held by `block` (its identity to
// `command`); false when the frame cannot be parsed or its payload does not
// lie inside the block.
bool KoWrapStreamFramePayload(CKoPackageParser* parser, IKoMemBlock* block, SKoCommand& command, void*& payload,
                              int& payloadLength, IKoTarsaResultDataMemBlock** container);

// The raw time stamp and frame index of a continuous result of protocol
// version 3 or later: the two words after a marker whose low 24 bits are
// zero; 0 otherwise or when the payload is too short.
void KoReadStreamRawStamp(unsigned char const* payload, int length, uint32_t& stamp, uint32_t& frameIndex);

// The two eye images of an image frame (L1, left data, L2, right data), each
// placed at its region's origin. 0, c_nKoParseFrameFailed or
// c_nKoParseDataLengthError.
int KoDecodeStreamImages(CKoPackageParser* parser, IKoMemBlock* block, SKoNLROIRect const& leftROI,
                         SKoNLROIRect const& rightROI, IKoSurfacePool* pool, IKoSurface** left, IKoSurface** right);
