// Decoding of the line, rectangle and triangle payloads:
//   0: N, signed 32-bit, at least 1; 4: N algorithm records; then, optionally,
//   the compressed image of the frame up to the end of the payload.
#pragma once

#include <vector>

#include "foundation/shape_convert.h"
#include "tarsa/base/image_utils.h"
#include "tarsa/detect/data_parse_utils.h"

// Codes of the shape decoders.
static const int c_nKoShapeNoPayload = -59998;   // null payload or length 0
static const int c_nKoShapeBadRecords = -59997;  // count below 1 or records cut short

// Fills both arrays (already empty) from the payload and decodes a trailing
// image into *image when a surface pool is given. Returns 0 or
// c_nKoShapeBadRecords (the arrays stay empty then).
template <unsigned int Corners, typename TAlgo, typename T2D, typename T3D>
int KoDecodeShapePayload(unsigned char* data, unsigned int length, IKoSurfacePool* pool, std::vector<T2D>& images,
                         std::vector<T3D>& spaces, IKoSurface** image)
{
    std::vector<TAlgo> records;
    const int consumed = KoDataParseUtils::ParseVectorData(data, length, records);
    if (consumed < 1) {
        return c_nKoShapeBadRecords;
    }
    images.resize(records.size());
    spaces.resize(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        KoConvertAlgoShape<Corners>(records[i], images[i], spaces[i]);
    }
    const unsigned int rest = length - static_cast<unsigned int>(consumed);
    if (rest > 0 && pool != nullptr) {
        const SKoNL2DPoint origin{0, 0};
        // A frame without a decodable image simply has none.
        (void)KoImageUtils::CompressData2Surface(data + consumed, rest, origin, pool, image);
    }
    return 0;
}
