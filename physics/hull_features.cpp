// Derived hull data of a body: face normals, manifold edges, and per face
// corner the texture coordinates and the texture u axis.
//
// Static bodies get world-aligned texture coordinates so that neighbouring
// terrain tiles continue each other. Dynamic bodies get their faces unfolded
// into the texture plane: starting from the largest face, each face's texture
// frame is turned about a shared edge onto its neighbour, longest edges
// first, so that the texture runs on across the edges the unfolding crossed.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "physics/invariant.hpp"
#include "physics/rigid_body.hpp"

namespace kolvark {
namespace {

constexpr std::uint64_t NO_FACE = std::numeric_limits<std::uint64_t>::max();

// Count and first corner of face `start`, after checking that the run fits and
// names existing vertices.
struct FaceRun {
  std::size_t first = 0;  // position of the first corner in the face list
  std::size_t count = 0;
};

FaceRun face_run(const RigidBody& body, std::uint64_t start) {
  if (start >= body.faces.size()) invariant_failure("face start out of range");
  const std::int32_t n = body.faces[start];
  const std::size_t count = n < 0 ? 0 : static_cast<std::size_t>(n);
  if (count > body.faces.size() - start - 1) invariant_failure("face list has a run past its end");
  for (std::size_t k = 0; k < count; ++k) {
    const std::int32_t v = body.faces[start + 1 + k];
    if (v < 0 || static_cast<std::size_t>(v) >= body.vertices.size()) {
      invariant_failure("face names a vertex out of range");
    }
  }
  return {static_cast<std::size_t>(start) + 1, count};
}

Vec3 corner_vertex(const RigidBody& body, std::size_t corner) {
  return body.vertices[static_cast<std::size_t>(body.faces[corner])];
}

// The face edges (corner k, corner k + 1) of all faces, grouped by unordered
// vertex pair in order of first appearance.
struct EdgeGroup {
  std::uint32_t a = 0;  // vertices in the order of the first occurrence
  std::uint32_t b = 0;
  std::uint64_t first_face = 0;
  std::uint64_t second_face = NO_FACE;  // face of the second occurrence
  std::uint32_t occurrences = 1;
  bool second_reversed = false;  // the second occurrence runs b -> a
};

std::vector<EdgeGroup> group_face_edges(const RigidBody& body) {
  // Groups are chained per smaller vertex index and searched linearly: a hull
  // vertex has few edges. No hashing, so nothing depends on a hash function.
  std::vector<std::int32_t> chain_head(body.vertices.size(), -1);
  std::vector<std::int32_t> chain_next;
  std::vector<EdgeGroup> groups;
  for (std::uint64_t f = 0; f < body.face_starts.size(); ++f) {
    const FaceRun run = face_run(body, body.face_starts[f]);
    for (std::size_t k = 0; k < run.count; ++k) {
      const auto a = static_cast<std::uint32_t>(body.faces[run.first + k]);
      const auto b = static_cast<std::uint32_t>(body.faces[run.first + (k + 1) % run.count]);
      if (a == b) continue;
      const std::uint32_t low = std::min(a, b);
      const std::uint32_t high = std::max(a, b);
      std::int32_t g = chain_head[low];
      while (g >= 0 &&
             std::max(groups[static_cast<std::size_t>(g)].a, groups[static_cast<std::size_t>(g)].b) != high) {
        g = chain_next[static_cast<std::size_t>(g)];
      }
      if (g < 0) {
        chain_next.push_back(chain_head[low]);
        chain_head[low] = static_cast<std::int32_t>(groups.size());
        groups.push_back({a, b, f});
        continue;
      }
      EdgeGroup& group = groups[static_cast<std::size_t>(g)];
      ++group.occurrences;
      if (group.occurrences == 2) {
        group.second_face = f;
        group.second_reversed = group.a == b && group.b == a;
      }
    }
  }
  return groups;
}

Vec3 newell_normal(const RigidBody& body, const FaceRun& run) {
  Vec3 n{};
  for (std::size_t i = 0; i < run.count; ++i) {
    n += cross(corner_vertex(body, run.first + i), corner_vertex(body, run.first + (i + 1) % run.count));
  }
  const float q = length_squared(n);
  return q > 1e-12f ? n / std::sqrt(q) : Vec3{};
}

bool degenerate(Vec3 normal) { return length_squared(normal) <= 1e-12f; }

// World-aligned texture data: each face projects its world corners on two
// axes of its plane derived from the dominant world axis of its normal.
void build_static_texture_data(RigidBody& body) {
  for (std::uint64_t f = 0; f < body.face_starts.size(); ++f) {
    const FaceRun run = face_run(body, body.face_starts[f]);
    const Vec3 normal = rotate_vector(body.orientation, body.face_normals[f]);
    const float ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
    Vec3 axis;
    if (az >= ax && az >= ay) {
      axis = {1.0f, 0.0f, 0.0f};
    } else if (ax <= ay) {
      axis = {0.0f, 0.0f, 1.0f};
    } else {
      axis = {0.0f, 1.0f, 0.0f};
    }
    axis -= normal * dot(normal, axis);
    const float a2 = length_squared(axis);
    const Vec3 tangent = a2 > 1e-8f ? axis / std::sqrt(a2) : Vec3{1.0f, 0.0f, 0.0f};
    const Vec3 bitangent = cross(normal, tangent);
    for (std::size_t corner = run.first; corner < run.first + run.count; ++corner) {
      const Vec3 p = rotate_vector(body.orientation, corner_vertex(body, corner)) + body.position;
      body.corner_uvs[corner] = {dot(tangent, p) * 0.5f, dot(bitangent, p) * 0.5f};
      body.corner_tangents[corner] = tangent;
    }
  }
  for (Vec3& t : body.corner_tangents) t = inverse_rotate_vector(body.orientation, t);
}

// Working state of the unfolding of a dynamic body's faces.
struct Unfolding {
  const RigidBody& body;
  const std::vector<EdgeGroup>& records;
  std::vector<float> record_length;
  std::vector<std::size_t> face_record_begin;  // per face, into face_records
  std::vector<std::uint32_t> face_records;     // per face, its records in order
  std::vector<Vec3> tangent;                   // per face, u axis of length 0.5
  std::vector<Vec3> origin;                    // per face, where (u, v) = (0, 0)
  std::vector<float> weight;
};

struct HeapEntry {
  std::uint64_t source_face;
  float length;
  std::uint32_t record;
};

// Key that orders floats as IEEE total order does (-NaN < -inf < ... < +NaN).
std::int32_t total_order_key(float x) {
  const auto bits = std::bit_cast<std::int32_t>(x);
  return bits < 0 ? bits ^ 0x7fffffff : bits;
}

// Heap order: longer edges first, then the higher source face, then the
// higher record index.
bool heap_less(const HeapEntry& l, const HeapEntry& r) {
  const std::int32_t lk = total_order_key(l.length), rk = total_order_key(r.length);
  if (lk != rk) return lk < rk;
  if (l.source_face != r.source_face) return l.source_face < r.source_face;
  return l.record < r.record;
}

// Offers every edge of `face` as a way to carry its texture frame onward.
void push_face_edges(const Unfolding& state, std::vector<HeapEntry>& heap, std::uint64_t face) {
  for (std::size_t i = state.face_record_begin[face]; i < state.face_record_begin[face + 1]; ++i) {
    const std::uint32_t record = state.face_records[i];
    heap.push_back({face, state.record_length[record], record});
    std::push_heap(heap.begin(), heap.end(), heap_less);
  }
}

float face_area(const RigidBody& body, const FaceRun& run) {
  Vec3 a{};
  for (std::size_t i = 0; i < run.count; ++i) {
    const Vec3 p = corner_vertex(body, run.first + i);
    const Vec3 q = corner_vertex(body, run.first + (i + 1) % run.count);
    a.x += (p.z + q.z) * (p.y - q.y);
    a.y += (p.x + q.x) * (p.z - q.z);
    a.z += (p.y + q.y) * (p.x - q.x);
  }
  return 0.5f * length(a);
}

// Gives the seed face a frame of its own: u along its longest edge, or
// across its normal when all its edges have zero length.
void seed_frame(Unfolding& state, std::uint64_t face, const FaceRun& run) {
  const RigidBody& body = state.body;
  const Vec3 normal = body.face_normals[face];
  constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
  std::size_t longest = NONE;  // later records win ties
  for (std::size_t i = state.face_record_begin[face]; i < state.face_record_begin[face + 1]; ++i) {
    const std::uint32_t record = state.face_records[i];
    if (longest == NONE || state.record_length[record] >= state.record_length[longest]) {
      longest = record;
    }
  }
  if (longest != NONE) {
    const EdgeGroup& e = state.records[longest];
    const Vec3 d = body.vertices[e.b] - body.vertices[e.a];
    const float d2 = length_squared(d);
    if (d2 > 0.0f) {
      state.tangent[face] = (d / std::sqrt(d2)) * 0.5f;
      state.origin[face] = body.vertices[e.a];
      return;
    }
  }
  if (!degenerate(normal) && run.count > 0) {
    const Vec3 axis = std::fabs(normal.x) > std::fabs(normal.y) ? Vec3{0.0f, 1.0f, 0.0f} : Vec3{1.0f, 0.0f, 0.0f};
    const Vec3 across = cross(axis, normal);
    state.tangent[face] = across / length(across) * 0.5f;
    state.origin[face] = corner_vertex(body, run.first);
  }
}

// Turns the source face's frame about the shared edge onto the neighbour's
// plane, keeping the texture coordinates of the edge's points. Returns false
// when the turned frame would be degenerate.
bool carry_frame(Unfolding& state, std::uint64_t source, std::uint64_t neighbour, const EdgeGroup& edge,
                 float edge_length) {
  const RigidBody& body = state.body;
  const Vec3 n_s = body.face_normals[source];
  const Vec3 n_n = body.face_normals[neighbour];
  const Vec3 t_s = state.tangent[source];
  const Vec3 o_s = state.origin[source];
  const Vec3 p0 = body.vertices[edge.a];
  const Vec3 e = (body.vertices[edge.b] - p0) / edge_length;
  const float alpha = dot(t_s, e);
  const float beta = dot(t_s, cross(n_s, e));
  const Vec3 t = cross(n_n, e) * beta + e * alpha;
  const float t2 = length_squared(t);
  if (t2 <= 1e-12f) return false;
  const Vec3 u = cross(n_n, t);
  const float u2 = length_squared(u);
  if (u2 <= 1e-12f) return false;
  const Vec3 w_s = cross(n_s, t_s);
  const float u0 = dot(t_s, p0 - o_s);
  const float v0 = dot(w_s, p0 - o_s);
  const float s1 = u0 / t2;
  const float s2 = v0 / u2;
  state.tangent[neighbour] = t;
  state.origin[neighbour] = (p0 - t * s1) - u * s2;
  return true;
}

void build_unfolded_texture_data(RigidBody& body, const std::vector<EdgeGroup>& records) {
  const std::size_t face_count = body.face_starts.size();
  Unfolding state{body, records, {}, {}, {}, {}, {}, {}};
  state.record_length.reserve(records.size());
  float longest = 0.0f;
  for (const EdgeGroup& r : records) {
    const float edge_length = length(body.vertices[r.b] - body.vertices[r.a]);
    state.record_length.push_back(edge_length);
    if (edge_length > longest) longest = edge_length;
  }

  // Per face, the records naming it, in record order.
  state.face_record_begin.assign(face_count + 1, 0);
  for (const EdgeGroup& r : records) {
    ++state.face_record_begin[r.first_face + 1];
    if (r.second_face != NO_FACE) ++state.face_record_begin[r.second_face + 1];
  }
  for (std::size_t f = 0; f < face_count; ++f) {
    state.face_record_begin[f + 1] += state.face_record_begin[f];
  }
  state.face_records.resize(state.face_record_begin[face_count]);
  std::vector<std::size_t> fill(state.face_record_begin.begin(), state.face_record_begin.end() - 1);
  for (std::uint32_t i = 0; i < records.size(); ++i) {
    state.face_records[fill[records[i].first_face]++] = i;
    if (records[i].second_face != NO_FACE) state.face_records[fill[records[i].second_face]++] = i;
  }

  state.tangent.assign(face_count, Vec3{});
  state.origin.assign(face_count, Vec3{});
  if (longest > 0.0f) {
    const float reach = 2.0f * longest;
    state.weight.assign(face_count, -std::numeric_limits<float>::infinity());
    std::vector<float> area(face_count);
    std::vector<FaceRun> runs(face_count);
    for (std::size_t f = 0; f < face_count; ++f) {
      runs[f] = face_run(body, body.face_starts[f]);
      area[f] = face_area(body, runs[f]);
    }

    std::vector<HeapEntry> heap;
    for (;;) {
      if (heap.empty()) {
        std::uint64_t seed = NO_FACE;
        float best = -1.0f;
        for (std::size_t f = 0; f < face_count; ++f) {
          if (state.weight[f] == -std::numeric_limits<float>::infinity() &&
              length_squared(body.face_normals[f]) > 1e-12f && area[f] > best) {
            best = area[f];
            seed = f;
          }
        }
        if (seed == NO_FACE) break;
        seed_frame(state, seed, runs[seed]);
        state.weight[seed] = 1.0f;
        push_face_edges(state, heap, seed);
        continue;
      }
      std::pop_heap(heap.begin(), heap.end(), heap_less);
      const HeapEntry top = heap.back();
      heap.pop_back();
      const EdgeGroup& edge = records[top.record];
      const std::uint64_t neighbour = edge.first_face == top.source_face ? edge.second_face : edge.first_face;
      if (neighbour == NO_FACE) continue;
      float& neighbour_weight = state.weight[neighbour];
      if (degenerate(body.face_normals[neighbour])) {
        if (neighbour_weight < 0.0f) neighbour_weight = 0.0f;
        continue;
      }
      const float carried = (top.length / reach) * state.weight[top.source_face];
      // Written as "not greater" so that a NaN weight (from non-finite
      // vertices) stops here instead of being passed on without end.
      if (!(carried > neighbour_weight)) continue;
      const Vec3 t_s = state.tangent[top.source_face];
      const float edge_length = state.record_length[top.record];
      if (degenerate(body.face_normals[top.source_face]) || t_s == Vec3{} || edge_length == 0.0f ||
          !carry_frame(state, top.source_face, neighbour, edge, edge_length)) {
        neighbour_weight = carried;
        continue;
      }
      neighbour_weight = carried;
      push_face_edges(state, heap, neighbour);
    }
  }

  for (std::size_t f = 0; f < face_count; ++f) {
    const FaceRun run = face_run(body, body.face_starts[f]);
    const Vec3 t = state.tangent[f];
    const Vec3 w = cross(body.face_normals[f], t);
    for (std::size_t corner = run.first; corner < run.first + run.count; ++corner) {
      const Vec3 d = corner_vertex(body, corner) - state.origin[f];
      body.corner_uvs[corner] = {dot(t, d), dot(w, d)};
      body.corner_tangents[corner] = t;
    }
  }
}

}  // namespace

void RigidBody::build_hull_features() {
  face_normals.clear();
  face_normals.reserve(face_starts.size());
  for (const std::uint64_t start : face_starts) {
    face_normals.push_back(newell_normal(*this, face_run(*this, start)));
  }

  corner_uvs.assign(faces.size(), Vec2{});
  corner_tangents.assign(faces.size(), Vec3{});
  const std::vector<EdgeGroup> groups = group_face_edges(*this);
  if (is_static) {
    build_static_texture_data(*this);
  } else {
    build_unfolded_texture_data(*this, groups);
  }

  hull_edges.clear();
  for (const EdgeGroup& g : groups) {
    if (g.occurrences == 2 && g.second_reversed) {
      hull_edges.push_back({g.first_face, g.second_face, g.a, g.b});
    }
  }
}

}  // namespace kolvark
