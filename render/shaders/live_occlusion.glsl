#version 430 core
// Live occlusion lists. One invocation per receiver/occluder pair: every
// contour record of the occluder that may shadow the receiver is appended
// to the receiver's run, whose header [first entry, count] the CPU wrote
// with a run long enough for every record of every pair of that receiver.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(std430, binding = 1) readonly buffer ContourData { float uContourData[]; };
layout(std430, binding = 5) buffer LiveOcclusion { uint uLiveOcclusion[]; };
layout(std430, binding = 6) readonly buffer LoopRanges { uvec2 uLoopRanges[]; };
layout(std430, binding = 8) readonly buffer LivePairs { uvec4 uLivePairs[]; };

uniform int uObjectCount;
uniform int uPairCount;

const float PENUMBRA_SLOPE = 0.1;
// A length that no range can hold: it ends the walk over a range.
const uint TOO_LONG = 0xFFFFFFFFu;

// Length in floats of the record whose first float is its count: 12 for a
// disc, 8 + 3n for a loop of n >= 3 corners, 0 for any other count.
uint record_length(float count) {
    if (!(count >= 1.0)) {
        return 0u;  // negative, NaN or below one
    }
    if (count >= 1073741824.0) {
        return TOO_LONG;
    }
    uint n = uint(count);
    if (n == 1u) {
        return 12u;
    }
    return n >= 3u ? 8u + 3u * n : 0u;
}

// The length of the complete record at `offset` inside [offset, end), or 0.
uint next_record(uint offset, uint end) {
    if (offset >= end || end - offset <= 7u) {
        return 0u;
    }
    uint length = record_length(uContourData[offset]);
    return length > end - offset ? 0u : length;
}

// The box over the receiving slot's own records (min u, min v, max u, max v)
// and their lowest depth; false when the slot has no record.
bool receiver_bounds(uint slot, out vec4 box, out float min_depth) {
    uvec2 range = uLoopRanges[slot];
    box = vec4(1e30, 1e30, -1e30, -1e30);
    min_depth = 1e30;
    uint offset = range.x;
    for (uint length = next_record(offset, range.y); length != 0u; length = next_record(offset, range.y)) {
        box.xy = min(box.xy, vec2(uContourData[offset + 4u], uContourData[offset + 5u]));
        box.zw = max(box.zw, vec2(uContourData[offset + 6u], uContourData[offset + 7u]));
        min_depth = min(min_depth, uContourData[offset + 2u]);
        offset += length;
    }
    return min_depth < 1e29;
}

void append(uint light, uint receiver, uint offset) {
    uint header = 2u * (light * uint(uObjectCount) + receiver);
    uint k = atomicAdd(uLiveOcclusion[header + 1u], 1u);
    uLiveOcclusion[uLiveOcclusion[header] + k] = offset;
}

// Appends every record of the occluder that reaches above the receiver's
// lowest point and whose box, grown by the half penumbra of that depth gap,
// overlaps the receiver's box.
void test_pair(uint light, uint receiver, uint occluder) {
    if (receiver == occluder) {
        return;
    }
    uint slot0 = light * uint(uObjectCount);
    vec4 box;
    float receiver_depth;
    if (!receiver_bounds(slot0 + receiver, box, receiver_depth)) {
        return;
    }
    uvec2 range = uLoopRanges[slot0 + occluder];
    uint offset = range.x;
    for (uint length = next_record(offset, range.y); length != 0u; length = next_record(offset, range.y)) {
        float depth_max = uContourData[offset + 3u];
        if (depth_max > receiver_depth) {
            // precise: the CPU's lists round the margin and the sums apart.
            precise float margin = 0.5 * PENUMBRA_SLOPE * (depth_max - receiver_depth);
            precise float max_u = uContourData[offset + 6u] + margin;
            precise float min_u = uContourData[offset + 4u] - margin;
            precise float max_v = uContourData[offset + 7u] + margin;
            precise float min_v = uContourData[offset + 5u] - margin;
            if (max_u >= box.x && min_u <= box.z && max_v >= box.y && min_v <= box.w) {
                append(light, receiver, offset);
            }
        }
        offset += length;
    }
}

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(uPairCount)) {
        return;
    }
    uvec4 pair = uLivePairs[i];
    test_pair(pair.x, pair.y, pair.z);
    if (pair.w == 0u) {
        test_pair(pair.x, pair.z, pair.y);
    }
}
