// Clipping a convex hull by a plane.
//
// Each face is clipped on its own (Sutherland-Hodgman); the crossing points of
// an edge are shared by its two faces through a small cache, so the clipped
// faces meet at common vertices. Every clipped face that the plane cut
// contributes one cap edge between its two crossings; walking those edges
// gives the cap loop, which closes the hull. The output is written once:
// new crossing points wait in the scratch until the vertices in use are
// known, and the box is taken while they are copied out.
#include "physics/clip_hull.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <limits>

#include "physics/exact_fma.hpp"
#include "physics/exact_fma_dispatch.hpp"
#include "physics/invariant.hpp"

namespace kolvark {
namespace {

constexpr std::uint32_t NO_VERTEX = std::numeric_limits<std::uint32_t>::max();

bool inside(float distance) { return distance <= HULL_EPSILON; }

// Stops the run unless every run of the face list fits in it and names
// existing vertices.
void check_face_list(const HullView& input) {
  const std::span<const std::int32_t> faces = input.faces;
  for (std::size_t at = 0; at < faces.size();) {
    const std::int32_t n = faces[at];
    if (n < 0 || static_cast<std::size_t>(n) > faces.size() - at - 1) {
      invariant_failure("clipped hull has a malformed face list");
    }
    for (std::size_t k = at + 1; k <= at + static_cast<std::size_t>(n); ++k) {
      if (faces[k] < 0 || static_cast<std::size_t>(faces[k]) >= input.vertices.size()) {
        invariant_failure("clipped hull face names a vertex out of range");
      }
    }
    at += static_cast<std::size_t>(n) + 1;
  }
}

// The first n entries of a scratch array that only ever grows: they hold
// whatever earlier calls left, so the caller sets what it reads.
template <typename T>
T* entries(std::vector<T>& array, std::size_t n) {
  if (array.size() < n) array.resize(n);
  return array.data();
}

// Starts a call with empty lists, keeping every buffer's capacity.
void reset(ClipScratch& scratch) {
  scratch.crossings.clear();
  scratch.cap_edges.clear();
  scratch.crossing_cache.clear();
  scratch.pending.clear();
  scratch.loop.clear();
}

// The vertex cached for the edge {a, b}, or NO_VERTEX. Each edge is cached at
// most once; the edges cached on a are listed from a.
std::uint32_t cached_crossing(const ClipScratch& scratch, std::uint32_t a, std::uint32_t b) {
  for (std::uint32_t at = scratch.crossing_head[a]; at != NO_VERTEX;) {
    const ClipScratch::CachedCrossing& cached = scratch.crossing_cache[at];
    if ((cached.a == a && cached.b == b) || (cached.a == b && cached.b == a)) return cached.vertex;
    at = cached.a == a ? cached.next_of_a : cached.next_of_b;
  }
  return NO_VERTEX;
}

// exact_fmaf, which dispatches on every call.
struct DispatchedFma {
  static float fmaf(float a, float b, float c) { return exact_fmaf(a, b, c); }
};

#if KOLVARK_FMA_DISPATCH
// The processor's instruction, for code compiled with KOLVARK_FMA_TARGET
// once hardware_fma_in_use() said yes; NaNs canonical as exact_fmaf's.
struct ProcessorFma {
  KOLVARK_ALWAYS_INLINE static float fmaf(float a, float b, float c) {
    const float r = __builtin_fmaf(a, b, c);
    return r == r ? r : std::numeric_limits<float>::quiet_NaN();
  }
};
#endif

// The crossing of the input edge a -> b (signed distances da, db of
// opposite sides) with the plane n . p = c, for an edge not in the cache.
// Crossings within HULL_EPSILON of an end snap to that end; a new point is
// projected onto the plane, becomes vertex vertex_count + k as the k-th
// crossing, and is cached for the edge's other face.
template <typename Fma>
KOLVARK_ALWAYS_INLINE std::uint32_t uncached_crossing(ClipScratch& scratch, const Vec3* vertices,
                                                      std::size_t vertex_count, Vec3 n, float c, std::uint32_t a,
                                                      std::uint32_t b, float da, float db) {
  float t = da / (da - db);
  if (t < 0.0f) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  if (t <= HULL_EPSILON) return a;
  if (t >= 0.99999f) return b;
  const Vec3 pa = vertices[a];
  const Vec3 pb = vertices[b];
  const float s = 1.0f - t;
  Vec3 p{Fma::fmaf(pa.x, s, pb.x * t), Fma::fmaf(pa.y, s, pb.y * t), Fma::fmaf(pa.z, s, t * pb.z)};
  // Rounding leaves the point slightly off the plane; put it back on.
  p = p - n * (dot(p, n) - c);
  const auto index = static_cast<std::uint32_t>(vertex_count + scratch.crossings.size());
  scratch.crossings.push_back(p);
  scratch.used[index] = 0;
  scratch.cap_degree[index] = 0;
  const auto entry = static_cast<std::uint32_t>(scratch.crossing_cache.size());
  scratch.crossing_cache.push_back({a, b, index, scratch.crossing_head[a], scratch.crossing_head[b]});
  scratch.crossing_head[a] = entry;
  scratch.crossing_head[b] = entry;
  return index;
}

// Clips every input face; appends the clipped polygons to the output faces,
// counts the uses of their vertices, and appends each cut face's pair of
// crossings to the cap edges. The face list must be well formed.
//
// A face of k corners clips to at most k + 1 corners (one crossing per
// corner at most), so its run takes at most 2k + 2 entries with the count:
// the face list is sized for that once and written through a pointer. Every
// output vertex is either an input vertex or a crossing made from one edge
// (at most one per corner), which bounds the use counts. The cap faces added
// later name only crossings of kept faces, which are counted here already.
template <typename Fma>
KOLVARK_ALWAYS_INLINE void clip_faces(const HullView& input, Vec3 n, float c, std::span<const float> d,
                                      HullBuffer& output, ClipScratch& scratch) {
  output.faces.resize(2 * input.faces.size());
  std::int32_t* const faces = output.faces.data();
  // Crossings clear their own count when they are made.
  std::uint32_t* const used = entries(scratch.used, input.vertices.size() + input.faces.size());
  std::fill_n(used, input.vertices.size(), 0u);
  std::uint32_t* const degree = entries(scratch.cap_degree, input.vertices.size() + input.faces.size());
  std::fill_n(degree, input.vertices.size(), 0u);
  std::uint32_t* const cap_links = entries(scratch.cap_links, 2 * (input.vertices.size() + input.faces.size()));
  // The cap edge a-b lists b among a's links and a among b's; pending gets
  // each vertex at its first appearance. Only two links per vertex are
  // kept: close_caps takes the general way round where there are more.
  const auto link = [&](std::uint32_t v, std::uint32_t o) {
    if (degree[v] == 0) scratch.pending.push_back(v);
    if (degree[v] < 2) cap_links[2 * v + degree[v]] = o;
    ++degree[v];
  };
  std::size_t written = 0;
  std::uint64_t position = 0;
  for (std::size_t at = 0; at < input.faces.size(); ++position) {
    const auto count = static_cast<std::size_t>(input.faces[at]);
    const std::int32_t* corners = &input.faces[at + 1];
    at += count + 1;
    if (count < 3) continue;

    // The clipped polygon goes straight into the output, after a slot for
    // its count; the first two distinct crossings met make the cap edge,
    // unless the face has more than two.
    const std::size_t head = written++;
    std::uint32_t first_crossing = NO_VERTEX;
    std::uint32_t second_crossing = NO_VERTEX;
    bool more_crossings = false;
    auto prev = static_cast<std::uint32_t>(corners[count - 1]);
    bool prev_inside = inside(d[prev]);
    for (std::size_t k = 0; k < count; ++k) {
      const auto cur = static_cast<std::uint32_t>(corners[k]);
      const bool cur_inside = inside(d[cur]);
      if (cur_inside != prev_inside) {
        // Half of all crossings are found in the cache: the edge's other
        // face made them.
        std::uint32_t crossing = cached_crossing(scratch, prev, cur);
        if (crossing == NO_VERTEX) {
          crossing = uncached_crossing<Fma>(scratch, input.vertices.data(), input.vertices.size(), n, c, prev, cur,
                                            d[prev], d[cur]);
        }
        faces[written++] = static_cast<std::int32_t>(crossing);
        ++used[crossing];
        if (crossing != first_crossing && crossing != second_crossing) {
          if (first_crossing == NO_VERTEX) {
            first_crossing = crossing;
          } else if (second_crossing == NO_VERTEX) {
            second_crossing = crossing;
          } else {
            more_crossings = true;
          }
        }
      }
      if (cur_inside) {
        faces[written++] = static_cast<std::int32_t>(cur);
        ++used[cur];
      }
      prev = cur;
      prev_inside = cur_inside;
    }
    const std::size_t size = written - head - 1;
    if (size <= 2) {
      for (std::size_t k = head + 1; k < written; ++k) --used[faces[k]];
      written = head;
      continue;
    }
    faces[head] = static_cast<std::int32_t>(size);
    if (position < input.counted_faces) ++output.counted_faces;
    if (second_crossing != NO_VERTEX && !more_crossings) {
      scratch.cap_edges.push_back({first_crossing, second_crossing});
      link(first_crossing, second_crossing);
      link(second_crossing, first_crossing);
    }
  }
  output.faces.resize(written);
}

// The neighbour lists of the cap edges (those between two different
// vertices): each edge a-b lists b for a and a for b, in edge order; pending
// gets each vertex at its first appearance.
void link_cap_edges(std::size_t vertex_count, ClipScratch& scratch) {
  std::uint32_t* const start = entries(scratch.link_start, vertex_count);
  std::uint32_t* const end = entries(scratch.link_end, vertex_count);
  std::uint32_t* const count = entries(scratch.link_count, vertex_count);
  for (const ClipScratch::CapEdge edge : scratch.cap_edges) {
    count[edge.a] = 0;
    count[edge.b] = 0;
  }
  for (const ClipScratch::CapEdge edge : scratch.cap_edges) {
    if (edge.a == edge.b) continue;
    for (const std::uint32_t v : {edge.a, edge.b}) {
      if (count[v]++ == 0) scratch.pending.push_back(v);
    }
  }
  // Only cap vertices are ever looked up: their ranges are laid out in
  // pending order.
  std::uint32_t at = 0;
  for (const std::uint32_t v : scratch.pending) {
    start[v] = at;
    at += count[v];
    end[v] = at;
    count[v] = 0;
  }
  std::uint32_t* const targets = entries(scratch.link_targets, at);
  for (const ClipScratch::CapEdge edge : scratch.cap_edges) {
    if (edge.a == edge.b) continue;
    targets[start[edge.a] + count[edge.a]++] = edge.b;
    targets[start[edge.b] + count[edge.b]++] = edge.a;
  }
}

// Position of the k-th (0 or 1) link of v not yet walked.
std::uint32_t live_link(const ClipScratch& scratch, std::uint32_t v, int k) {
  for (std::uint32_t at = scratch.link_start[v];; ++at) {
    if (!scratch.link_walked[at] && k-- == 0) return at;
  }
}

// Marks v's first unwalked link to o as walked.
void walk_link(ClipScratch& scratch, std::uint32_t v, std::uint32_t o) {
  for (std::uint32_t at = scratch.link_start[v]; at < scratch.link_end[v]; ++at) {
    if (!scratch.link_walked[at] && scratch.link_targets[at] == o) {
      scratch.link_walked[at] = 1;
      --scratch.link_count[v];
      return;
    }
  }
}

// Walks the cap edges into loops; each loop with a non-degenerate Newell
// normal becomes a face turned to face along +n. A walk starts at the first
// pending vertex that still has links, leaves each vertex by its first
// unwalked link (the second when the first leads back where it came from)
// and ends when it returns to its start or reaches a vertex with no links left.
void close_caps(const HullView& input, Vec3 n, HullBuffer& output, ClipScratch& scratch) {
  const std::size_t vertex_count = input.vertices.size();
  const auto position = [&](std::uint32_t v) {
    return v < vertex_count ? input.vertices[v] : scratch.crossings[v - vertex_count];
  };
  // Where every cap vertex has two links (the usual case) the edges form
  // disjoint cycles, and a walk goes round its cycle: it leaves the start
  // by its first link and every later vertex by the link it did not come
  // in by (the second when both lead back). Visited vertices get a count of
  // 0, as walking all their links would leave them. Elsewhere the links
  // are laid out in full and walked one by one.
  bool cycles = true;
  {
    const std::uint32_t* const degree = scratch.cap_degree.data();
    for (const std::uint32_t v : scratch.pending) cycles = cycles && degree[v] == 2;
  }
  if (!cycles) {
    scratch.pending.clear();
    link_cap_edges(vertex_count + scratch.crossings.size(), scratch);
    std::fill_n(entries(scratch.link_walked, scratch.link_end[scratch.pending.back()]),
                scratch.link_end[scratch.pending.back()], std::uint8_t{0});
  }
  std::uint32_t* const count = cycles ? scratch.cap_degree.data() : scratch.link_count.data();
  const std::uint32_t* const pending = scratch.pending.data();
  const std::size_t pending_count = scratch.pending.size();
  std::size_t next_pending = 0;
  for (;;) {
    while (next_pending < pending_count && count[pending[next_pending]] == 0) {
      ++next_pending;
    }
    if (next_pending == pending_count) break;
    const std::uint32_t start = pending[next_pending];
    std::uint32_t previous = NO_VERTEX;
    std::uint32_t v = start;
    scratch.loop.clear();
    if (cycles) {
      const std::uint32_t* const cap_links = scratch.cap_links.data();
      for (;;) {
        scratch.loop.push_back(v);
        count[v] = 0;
        const std::uint32_t* const links = cap_links + 2 * std::size_t{v};
        const std::uint32_t o = links[0] == previous ? links[1] : links[0];
        if (count[o] == 0) break;
        previous = v;
        v = o;
      }
    } else {
      for (;;) {
        scratch.loop.push_back(v);
        if (scratch.link_count[v] == 0) invariant_failure("cap walk reached a vertex without cap edges");
        const std::uint32_t first = scratch.link_targets[live_link(scratch, v, 0)];
        const std::uint32_t o = (scratch.link_count[v] > 1 && first == previous)
                                    ? scratch.link_targets[live_link(scratch, v, 1)]
                                    : first;
        walk_link(scratch, v, o);
        walk_link(scratch, o, v);
        if (scratch.link_count[o] == 0) break;
        if (o == start) break;
        previous = v;
        v = o;
      }
    }

    const std::vector<std::uint32_t>& loop = scratch.loop;
    if (loop.size() <= 2) continue;
    Vec3 normal{};
    for (std::size_t i = 0; i < loop.size(); ++i) {
      const std::uint32_t next = i + 1 < loop.size() ? loop[i + 1] : loop[0];
      normal += cross(position(loop[i]), position(next));
    }
    if (!(length_squared(normal) > 1e-12f)) continue;
    output.faces.push_back(static_cast<std::int32_t>(loop.size()));
    if (dot(normal, n) >= 0.0f) {
      for (auto it = loop.begin(); it != loop.end(); ++it) {
        output.faces.push_back(static_cast<std::int32_t>(*it));
      }
    } else {
      for (auto it = loop.rbegin(); it != loop.rend(); ++it) {
        output.faces.push_back(static_cast<std::int32_t>(*it));
      }
    }
  }
}

// Writes the output vertices: the input vertices and then the crossings
// that some face uses (clip_faces counted their uses), each group in index
// order, and renumbers the faces. When no dropped vertex lies before a kept
// one every index stays as it is and the faces are left alone.
//
// The box is vertex_bounds of the written vertices (all 0 when there are
// none) in SSE lanes: MINPS(v, m) is exactly v < m ? v : m and MAXPS(v, m)
// exactly v > m ? v : m, NaNs and zeros of either sign included, which is
// what vertex_bounds keeps per component; the first vertex starts both.
void write_vertices(const HullView& input, HullBuffer& output, ClipScratch& scratch) {
  const std::size_t input_count = input.vertices.size();
  const std::size_t vertex_count = input_count + scratch.crossings.size();
  const std::uint32_t* const used = scratch.used.data();
  std::int32_t* const new_index = entries(scratch.new_index, vertex_count);
  output.vertices.clear();
  const auto lanes_of = [](Vec3 v) { return _mm_setr_ps(v.x, v.y, v.z, 0.0f); };
  __m128 lo = _mm_setzero_ps();
  __m128 hi = _mm_setzero_ps();
  std::size_t kept = 0;
  std::size_t last_used = 0;
  const auto keep = [&](std::size_t i, Vec3 v) {
    if (kept == 0) {
      lo = lanes_of(v);
      hi = lo;
    }
    lo = _mm_min_ps(lanes_of(v), lo);
    hi = _mm_max_ps(lanes_of(v), hi);
    new_index[i] = static_cast<std::int32_t>(kept);
    output.vertices.push_back(v);
    ++kept;
    last_used = i;
  };
  for (std::size_t i = 0; i < input_count; ++i) {
    if (used[i]) keep(i, input.vertices[i]);
  }
  for (std::size_t i = input_count; i < vertex_count; ++i) {
    if (used[i]) keep(i, scratch.crossings[i - input_count]);
  }
  alignas(16) float low[4];
  alignas(16) float high[4];
  _mm_store_ps(low, lo);
  _mm_store_ps(high, hi);
  output.box_min = {low[0], low[1], low[2]};
  output.box_max = {high[0], high[1], high[2]};
  if (kept == 0 || last_used == kept - 1) return;
  std::int32_t* const faces = output.faces.data();
  const std::size_t length = output.faces.size();
  for (std::size_t at = 0; at < length;) {
    const auto count = static_cast<std::size_t>(faces[at]);
    for (std::size_t k = at + 1; k <= at + count; ++k) {
      faces[k] = new_index[static_cast<std::size_t>(faces[k])];
    }
    at += count + 1;
  }
}

// clip_hull's work after the input checks, its crossings computed with Fma.
template <typename Fma>
KOLVARK_ALWAYS_INLINE void clip_checked(const HullView& input, Vec3 n, float c, std::span<const float> distances,
                                        HullBuffer& output, ClipScratch& scratch) {
  output.counted_faces = 0;
  reset(scratch);
  std::fill_n(entries(scratch.crossing_head, input.vertices.size()), input.vertices.size(), NO_VERTEX);
  clip_faces<Fma>(input, n, c, distances, output, scratch);
  if (!scratch.cap_edges.empty()) close_caps(input, n, output, scratch);
  write_vertices(input, output, scratch);
}

#if KOLVARK_FMA_DISPATCH
KOLVARK_FMA_TARGET void clip_with_processor_fma(const HullView& input, Vec3 n, float c,
                                                std::span<const float> distances, HullBuffer& output,
                                                ClipScratch& scratch) {
  clip_checked<ProcessorFma>(input, n, c, distances, output, scratch);
}
#endif

}  // namespace

HullView hull_view(const RigidBody& body) {
  return {body.vertices, body.faces, body.face_count, body.local_box_min, body.local_box_max};
}

HullView hull_view(const HullBuffer& hull) {
  return {hull.vertices, hull.faces, hull.counted_faces, hull.box_min, hull.box_max};
}

void clip_hull(const HullView& input, Vec3 n, float c, HullBuffer& output, ClipScratch& scratch) {
  check_face_list(input);
  scratch.distances.resize(input.vertices.size());
  for (std::size_t i = 0; i < input.vertices.size(); ++i) scratch.distances[i] = dot(input.vertices[i], n) - c;
  clip_hull(input, n, c, scratch.distances, output, scratch);
}

void clip_hull(const HullView& input, Vec3 n, float c, std::span<const float> distances, HullBuffer& output,
               ClipScratch& scratch) {
  if ((!input.vertices.empty() && input.vertices.data() == output.vertices.data()) ||
      (!input.faces.empty() && input.faces.data() == output.faces.data())) {
    invariant_failure("clip_hull input and output are the same buffer");
  }
  if (distances.size() != input.vertices.size()) {
    invariant_failure("clip_hull distances do not match the input vertices");
  }
#if KOLVARK_FMA_DISPATCH
  if (hardware_fma_in_use()) {
    clip_with_processor_fma(input, n, c, distances, output, scratch);
    return;
  }
#endif
  clip_checked<DispatchedFma>(input, n, c, distances, output, scratch);
}

}  // namespace kolvark
