// Cutting a convex hull by a plane and closing the cut with a cap face.
//
// The narrow phase clips one body's hull by each face plane of the other to
// build their intersection; slicing a body cuts it once. Callers keep two
// HullBuffers and alternate them (the output of one clip is the input of the
// next) and one ClipScratch, so that once their buffers have grown a clip
// allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "physics/rigid_body.hpp"

namespace kolvark {

// Plane tolerance of clipping and containment: a point counts as on the
// inner side while its signed distance is at most this.
inline constexpr float HULL_EPSILON = 1e-5f;

// A hull as clip_hull writes it: vertices, count-prefixed faces
// (counter-clockwise from outside), and the box of the vertices.
struct HullBuffer {
  std::vector<Vec3> vertices;
  std::vector<std::int32_t> faces;
  // The leading faces that stem from the body itself; the cap faces of
  // earlier clips follow them and are not counted.
  std::uint64_t counted_faces = 0;
  Vec3 box_min{};
  Vec3 box_max{};
  // Every vertex is a corner of a face of three or more corners, as
  // clip_hull's output always is; clip_hull sets it, and a buffer filled by
  // other means leaves it false (clip_hull then checks the faces itself).
  bool vertices_on_faces = false;
};

// Read-only view of a hull: a body's own arrays or a HullBuffer's.
struct HullView {
  std::span<const Vec3> vertices;
  std::span<const std::int32_t> faces;
  std::uint64_t counted_faces = 0;
  Vec3 box_min{};
  Vec3 box_max{};
  bool vertices_on_faces = false;  // as in HullBuffer, or set by a caller that checked
};

// The body as a hull: its vertices and faces, all face_count faces counted,
// its local box.
HullView hull_view(const RigidBody& body);
HullView hull_view(const HullBuffer& hull);

// Working storage of clip_hull, owned by the caller and reused across calls.
// Nothing in it carries meaning from one call to the next. A clip numbers
// its vertices either by output index (the inner input vertices, then the
// crossings) or by input index (the input vertices, then the crossings);
// "per vertex" below means per such number.
struct ClipScratch {
  struct CapEdge {
    std::uint32_t a;
    std::uint32_t b;
  };
  // A crossing made on an edge between an inner and an outer input vertex,
  // listed from the inner one (every crossed edge has one of each).
  struct CachedCrossing {
    std::uint32_t outer;
    std::uint32_t vertex;
    std::uint32_t next;  // the next crossing cached on an edge of the same inner vertex
  };

  std::vector<float> distances;  // signed distance per input vertex
  std::vector<Vec3> crossings;   // new crossing points, numbered by input index
  std::vector<CapEdge> cap_edges;
  std::vector<CachedCrossing> crossing_cache;  // so faces sharing an edge share its crossing
  std::vector<std::uint32_t> crossing_head;    // per inner input vertex: its first cached crossing
  // Per vertex: the number of cap edges at it and the other ends of its
  // first two, in edge order.
  std::vector<std::uint32_t> cap_degree;
  std::vector<std::uint32_t> cap_links;
  // The cap edges' neighbour lists, flat: vertex v's links are
  // link_targets[link_start[v], link_end[v]) in the order the edges
  // name them; a walked link is marked in link_walked, and link_count[v]
  // counts v's links not yet walked. Only cap vertices have entries.
  std::vector<std::uint32_t> link_start;
  std::vector<std::uint32_t> link_end;
  std::vector<std::uint32_t> link_count;
  std::vector<std::uint32_t> link_targets;
  std::vector<std::uint8_t> link_walked;
  std::vector<std::uint32_t> pending;   // cap vertices in order of first appearance
  std::vector<std::uint32_t> loop;      // cap loop being walked
  std::vector<std::uint32_t> used;      // per vertex numbered by input index: how many kept faces name it
  std::vector<std::int32_t> new_index;  // vertex numbered by input index -> output index
  // Per input vertex: its place among the input vertices on the inner side,
  // or -1 when it lies outside.
  std::vector<std::int32_t> inner_place;
  std::vector<std::uint8_t> named;  // per input vertex: some face of three corners or more names it
  // The output vertices of a clip numbered by output index (crossing points
  // included), one spare entry past them.
  std::vector<Vec3> kept;
  // The lists above only grow; these count the entries of this call.
  std::size_t crossing_count = 0;
  std::size_t cap_edge_count = 0;
  std::size_t pending_count = 0;
  std::size_t face_length = 0;     // entries of the output face list written so far
  std::size_t inner_count = 0;     // input vertices on the inner side
  std::size_t first_crossing = 0;  // the number of crossing 0
  bool cap_crowded = false;        // some cap vertex has more than two cap edges
};

// Whether every vertex of the hull is a corner of a face of three or more
// corners (as a body's hull vertices usually are): what vertices_on_faces
// says. The scratch serves as working storage.
bool every_vertex_on_a_face(const HullView& input, ClipScratch& scratch);

// Writes into output the part of input where n . p - c <= HULL_EPSILON
// (n unit): the clipped input faces in input order, then cap faces facing
// along +n, keeping only used vertices in their input order, new crossing
// vertices after them. Input and output must be different buffers.
void clip_hull(const HullView& input, Vec3 n, float c, HullBuffer& output, ClipScratch& scratch);

// The same with the signed distances dot(v, n) - c of the input vertices
// already taken, one per vertex in order (callers that measured them to
// decide whether to clip at all hand them on instead of taking them twice).
// The input's face list is not checked here: it must be well formed, as a
// set-up body's faces and clip_hull's own output are.
void clip_hull(const HullView& input, Vec3 n, float c, std::span<const float> distances, HullBuffer& output,
               ClipScratch& scratch);

}  // namespace kolvark
