// Clipping a convex hull by a plane.
//
// Each face is clipped on its own (Sutherland-Hodgman); the crossing points of
// an edge are shared by its two faces through a small cache, so the clipped
// faces meet at common vertices. Every clipped face that the plane cut
// contributes one cap edge between its two crossings; walking those edges
// gives the cap loop, which closes the hull.
//
// The output vertices are the used input vertices in input order, then the
// used crossings. Where every input vertex lies on a face (always so in
// clip_hull's own output, checked for other inputs) those are the inner
// vertices and every crossing, unless a crossing snaps to an outer end: the
// clip then numbers vertices by their output index from the start and writes
// each once. Other inputs, and clips where a crossing snapped outward, number
// them by input index, count their uses, and renumber once the used ones are
// known.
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
KOLVARK_ALWAYS_INLINE T* entries(std::vector<T>& array, std::size_t n) {
  if (array.size() < n) array.resize(n);
  return array.data();
}

// Starts a call with empty lists, keeping every buffer.
void reset(ClipScratch& scratch) {
  scratch.crossing_count = 0;
  scratch.cap_edge_count = 0;
  scratch.pending_count = 0;
  scratch.face_length = 0;
}

// How a clip numbers the vertices it names in faces and cap edges.
enum class Numbering {
  // Output indices: the inner input vertices in input order, then the
  // crossings. Only for an input whose every vertex lies on a face.
  Output,
  // Input indices, then the crossings; uses are counted for write_vertices.
  Input,
};

// Per mask of four vertices' sides (bit k: vertex k inside), how many of
// the vertices before each one are inside.
alignas(16) constexpr std::int32_t INNER_BEFORE[16][4] = {{0, 0, 0, 0}, {0, 1, 1, 1}, {0, 0, 1, 1}, {0, 1, 2, 2},
                                                          {0, 0, 0, 1}, {0, 1, 1, 2}, {0, 0, 1, 2}, {0, 1, 2, 3},
                                                          {0, 0, 0, 0}, {0, 1, 1, 1}, {0, 0, 1, 1}, {0, 1, 2, 2},
                                                          {0, 0, 0, 1}, {0, 1, 1, 2}, {0, 0, 1, 2}, {0, 1, 2, 3}};

// The crossing lists of one clip_faces call as plain pointers and counts,
// sized for the most crossings the input can have (one per face corner), so
// the face loop keeps them in registers and writes without checks.
struct CrossingLists {
  Vec3* crossings;  // crossing k's point
  ClipScratch::CachedCrossing* cache;
  std::uint32_t* head;           // per inner input vertex: its first cached crossing
  const std::int32_t* place;     // per input vertex: its output index, -1 outside
  std::uint32_t* used;           // per vertex number, when uses are counted
  std::uint32_t* degree;         // per vertex number
  std::uint32_t first_crossing;  // the number of crossing 0
  std::uint32_t crossing_count;
  std::uint32_t cache_count;
};

// The number of input vertex a: NO_VERTEX for an outer one in output
// numbering.
template <Numbering numbering>
KOLVARK_ALWAYS_INLINE std::uint32_t number_of(const CrossingLists& lists, std::uint32_t a) {
  if constexpr (numbering == Numbering::Output) {
    return static_cast<std::uint32_t>(lists.place[a]);
  } else {
    return a;
  }
}

// The vertex cached for the edge from the inner input vertex to the outer
// one, or NO_VERTEX. Each edge is cached at most once, listed from its inner
// end.
KOLVARK_ALWAYS_INLINE std::uint32_t cached_crossing(const CrossingLists& lists, std::uint32_t inner,
                                                    std::uint32_t outer) {
  for (std::uint32_t at = lists.head[inner]; at != NO_VERTEX;) {
    const ClipScratch::CachedCrossing& cached = lists.cache[at];
    if (cached.outer == outer) return cached.vertex;
    at = cached.next;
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
// opposite sides; inner and outer are a and b in the order of their sides)
// with the plane n . p = c, for an edge not in the cache.
// Crossings within HULL_EPSILON of an end snap to that end; a new point is
// projected onto the plane, becomes vertex first_crossing + k as the k-th
// crossing, and is cached for the edge's other face. Returns the vertex's
// number.
template <typename Fma, Numbering numbering>
KOLVARK_ALWAYS_INLINE std::uint32_t uncached_crossing(CrossingLists& lists, const Vec3* vertices, Vec3 n, float c,
                                                      std::uint32_t a, std::uint32_t b, float da, float db,
                                                      std::uint32_t inner, std::uint32_t outer) {
  float t = da / (da - db);
  if (t < 0.0f) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  if (t <= HULL_EPSILON) return number_of<numbering>(lists, a);
  if (t >= 0.99999f) return number_of<numbering>(lists, b);
  const Vec3 pa = vertices[a];
  const Vec3 pb = vertices[b];
  const float s = 1.0f - t;
  Vec3 p{Fma::fmaf(pa.x, s, pb.x * t), Fma::fmaf(pa.y, s, pb.y * t), Fma::fmaf(pa.z, s, t * pb.z)};
  // Rounding leaves the point slightly off the plane; put it back on.
  p = p - n * (dot(p, n) - c);
  const std::uint32_t index = lists.first_crossing + lists.crossing_count;
  lists.crossings[lists.crossing_count++] = p;
  if constexpr (numbering == Numbering::Input) lists.used[index] = 0;
  lists.degree[index] = 0;
  const std::uint32_t entry = lists.cache_count++;
  lists.cache[entry] = {outer, index, lists.head[inner]};
  lists.head[inner] = entry;
  return index;
}

// Clips every input face; appends the clipped polygons to the output faces
// and each cut face's pair of crossings to the cap edges, naming vertices by
// their numbers. The face list must be well formed.
//
// A face keeps none of its corners or at least three: every inner corner is
// kept, and a face with inner and outer corners crosses the plane at least
// twice. So each inner corner of a face is used, and each crossing by the
// face that made it. In output numbering the inner vertices are copied to
// the kept vertices here and the crossings put after them; the return value
// is false where that numbering fails (a crossing snapped to an outer end),
// and the clip must be done again in input numbering. In input numbering the
// uses of every vertex are counted and the return value is true.
//
// A face of k corners clips to at most k + 1 corners (one crossing per
// corner at most), so its run takes at most 2k + 2 entries with the count:
// the face list is sized for that once and written through a pointer. Every
// output vertex is either an input vertex or a crossing made from one edge
// (at most one per corner), which bounds the vertex numbers and the use
// counts. The cap faces added later name only crossings of kept faces,
// which are counted here already.
template <typename Fma, Numbering numbering>
KOLVARK_ALWAYS_INLINE bool clip_faces(const HullView& input, Vec3 n, float c, std::span<const float> d,
                                      HullBuffer& output, ClipScratch& scratch) {
  output.faces.resize(2 * input.faces.size());
  std::int32_t* const faces = output.faces.data();
  const std::size_t vertex_count = input.vertices.size();
  const std::size_t most_vertices = vertex_count + input.faces.size();
  const Vec3* const vertices = input.vertices.data();
  const float* const distance = d.data();
  std::int32_t* const place = entries(scratch.inner_place, vertex_count);
  std::uint32_t* const head = entries(scratch.crossing_head, vertex_count);
  std::uint32_t* const degree = entries(scratch.cap_degree, most_vertices);
  std::uint32_t* const used = numbering == Numbering::Input ? entries(scratch.used, most_vertices) : nullptr;
  // The input vertices start with no uses, no cap edges and no cached
  // crossing; crossings clear their own counts when they are made. An
  // inner vertex's degree is cleared at its number.
  std::int32_t inner = 0;
  Vec3* crossings = nullptr;
  if constexpr (numbering == Numbering::Output) {
    Vec3* const kept = entries(scratch.kept, most_vertices + 1);
    // Four vertices at a time: their sides as a mask, which gives each inner
    // one its index from the inner ones before it; the four degrees from the
    // next index on (which is at most i, so they fit) are cleared at once,
    // those past the inner ones being cleared again where crossings take
    // them.
    const __m128 epsilon = _mm_set1_ps(HULL_EPSILON);
    const __m128i no_vertex = _mm_set1_epi32(-1);
    std::size_t i = 0;
    for (; i + 4 <= vertex_count; i += 4) {
      const __m128 in = _mm_cmple_ps(_mm_loadu_ps(distance + i), epsilon);
      const int sides = _mm_movemask_ps(in);
      const __m128i places = _mm_add_epi32(_mm_set1_epi32(inner),
                                           _mm_load_si128(reinterpret_cast<const __m128i*>(INNER_BEFORE[sides])));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(place + i),
                       _mm_or_si128(places, _mm_andnot_si128(_mm_castps_si128(in), no_vertex)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(head + i), no_vertex);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(degree + inner), _mm_setzero_si128());
      for (std::size_t k = 0; k < 4; ++k) {
        kept[inner] = vertices[i + k];
        inner += (sides >> k) & 1;
      }
    }
    for (; i < vertex_count; ++i) {
      const bool in = inside(distance[i]);
      kept[inner] = vertices[i];
      degree[inner] = 0;
      place[i] = in ? inner : -1;
      head[i] = NO_VERTEX;
      inner += in ? 1 : 0;
    }
    crossings = kept + inner;
  } else {
    for (std::size_t i = 0; i < vertex_count; ++i) {
      const bool in = inside(distance[i]);
      place[i] = in ? inner : -1;
      inner += in ? 1 : 0;
      used[i] = 0;
      degree[i] = 0;
      head[i] = NO_VERTEX;
    }
    crossings = entries(scratch.crossings, input.faces.size());
  }
  const std::uint32_t first_crossing_number = numbering == Numbering::Output
                                                  ? static_cast<std::uint32_t>(inner)
                                                  : static_cast<std::uint32_t>(vertex_count);
  CrossingLists lists{crossings,
                      entries(scratch.crossing_cache, input.faces.size()),
                      head,
                      place,
                      used,
                      degree,
                      first_crossing_number,
                      0,
                      0};
  std::uint32_t* const cap_links = entries(scratch.cap_links, 2 * most_vertices);
  ClipScratch::CapEdge* const cap_edges = entries(scratch.cap_edges, input.faces.size());
  std::size_t cap_edge_count = 0;
  std::uint32_t* const pending = entries(scratch.pending, most_vertices);
  std::size_t pending_count = 0;
  const std::int32_t* const input_faces = input.faces.data();
  const std::size_t input_length = input.faces.size();
  scratch.inner_count = static_cast<std::size_t>(inner);
  scratch.first_crossing = first_crossing_number;
  // The cap edge a-b lists b among a's links and a among b's; pending gets
  // each vertex at its first appearance. Only two links per vertex are
  // kept: close_caps takes the general way round where there are more.
  bool crowded = false;  // some vertex has more than two links
  const auto link = [&](std::uint32_t v, std::uint32_t o) {
    if (degree[v] == 0) pending[pending_count++] = v;
    if (degree[v] < 2) {
      cap_links[2 * v + degree[v]] = o;
    } else {
      crowded = true;
    }
    ++degree[v];
  };
  std::size_t written = 0;
  std::uint64_t position = 0;
  for (std::size_t at = 0; at < input_length; ++position) {
    const auto count = static_cast<std::size_t>(input_faces[at]);
    const std::int32_t* corners = input_faces + at + 1;
    at += count + 1;
    if (count < 3) continue;

    // The clipped polygon goes straight into the output, after a slot for
    // its count; the first two distinct crossings met make the cap edge,
    // unless the face has more than two.
    const std::size_t face_head = written++;
    std::uint32_t first_crossing = NO_VERTEX;
    std::uint32_t second_crossing = NO_VERTEX;
    bool more_crossings = false;
    auto prev = static_cast<std::uint32_t>(corners[count - 1]);
    bool prev_inside = place[prev] >= 0;
    for (std::size_t k = 0; k < count; ++k) {
      const auto cur = static_cast<std::uint32_t>(corners[k]);
      const std::int32_t cur_place = place[cur];
      const bool cur_inside = cur_place >= 0;
      if (cur_inside != prev_inside) {
        // Half of all crossings are found in the cache: the edge's other
        // face made them.
        const std::uint32_t inner = cur_inside ? cur : prev;
        const std::uint32_t outer = cur_inside ? prev : cur;
        std::uint32_t crossing = cached_crossing(lists, inner, outer);
        if (crossing == NO_VERTEX) {
          crossing = uncached_crossing<Fma, numbering>(lists, vertices, n, c, prev, cur, distance[prev],
                                                       distance[cur], inner, outer);
          if (numbering == Numbering::Output && crossing == NO_VERTEX) return false;
        }
        faces[written++] = static_cast<std::int32_t>(crossing);
        if constexpr (numbering == Numbering::Input) ++used[crossing];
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
        if constexpr (numbering == Numbering::Output) {
          faces[written++] = cur_place;
        } else {
          faces[written++] = static_cast<std::int32_t>(cur);
          ++used[cur];
        }
      }
      prev = cur;
      prev_inside = cur_inside;
    }
    const std::size_t size = written - face_head - 1;
    if (size <= 2) {
      if constexpr (numbering == Numbering::Output) {
        if (size != 0) return false;
      } else {
        for (std::size_t k = face_head + 1; k < written; ++k) --used[faces[k]];
      }
      written = face_head;
      continue;
    }
    faces[face_head] = static_cast<std::int32_t>(size);
    if (position < input.counted_faces) ++output.counted_faces;
    if (second_crossing != NO_VERTEX && !more_crossings) {
      cap_edges[cap_edge_count++] = {first_crossing, second_crossing};
      link(first_crossing, second_crossing);
      link(second_crossing, first_crossing);
    }
  }
  scratch.crossing_count = lists.crossing_count;
  scratch.cap_edge_count = cap_edge_count;
  scratch.pending_count = pending_count;
  scratch.face_length = written;
  scratch.cap_crowded = crowded;
  return true;
}

// The neighbour lists of the cap edges (those between two different
// vertices): each edge a-b lists b for a and a for b, in edge order; pending
// gets each vertex at its first appearance.
void link_cap_edges(std::size_t vertex_count, ClipScratch& scratch) {
  std::uint32_t* const start = entries(scratch.link_start, vertex_count);
  std::uint32_t* const end = entries(scratch.link_end, vertex_count);
  std::uint32_t* const count = entries(scratch.link_count, vertex_count);
  const std::span<const ClipScratch::CapEdge> cap_edges{scratch.cap_edges.data(), scratch.cap_edge_count};
  for (const ClipScratch::CapEdge edge : cap_edges) {
    count[edge.a] = 0;
    count[edge.b] = 0;
  }
  std::uint32_t* const pending = scratch.pending.data();
  std::size_t pending_count = 0;
  for (const ClipScratch::CapEdge edge : cap_edges) {
    if (edge.a == edge.b) continue;
    for (const std::uint32_t v : {edge.a, edge.b}) {
      if (count[v]++ == 0) pending[pending_count++] = v;
    }
  }
  scratch.pending_count = pending_count;
  // Only cap vertices are ever looked up: their ranges are laid out in
  // pending order.
  std::uint32_t at = 0;
  for (const std::uint32_t v : std::span<const std::uint32_t>{pending, pending_count}) {
    start[v] = at;
    at += count[v];
    end[v] = at;
    count[v] = 0;
  }
  std::uint32_t* const targets = entries(scratch.link_targets, at);
  for (const ClipScratch::CapEdge edge : cap_edges) {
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
template <Numbering numbering>
KOLVARK_ALWAYS_INLINE void close_caps(const HullView& input, Vec3 n, HullBuffer& output, ClipScratch& scratch) {
  const std::size_t vertex_count = input.vertices.size();
  const Vec3* const vertices = input.vertices.data();
  const Vec3* const crossings = scratch.crossings.data();
  const Vec3* const kept = scratch.kept.data();
  const auto position = [&](std::uint32_t v) {
    if constexpr (numbering == Numbering::Output) {
      return kept[v];
    } else {
      return v < vertex_count ? vertices[v] : crossings[v - vertex_count];
    }
  };
  // Where every cap vertex has two links (the usual case) the edges form
  // disjoint cycles, and a walk goes round its cycle: it leaves the start
  // by its first link and every later vertex by the link it did not come
  // in by (the second when both lead back). Visited vertices get a count of
  // 0, as walking all their links would leave them. Elsewhere the links
  // are laid out in full and walked one by one. Each cap edge joins two
  // different vertices and each cap vertex has one at least, so with no
  // vertex above two links every one has two exactly when there are as many
  // vertices as edges.
  const bool cycles = !scratch.cap_crowded && scratch.pending_count == scratch.cap_edge_count;
  if (!cycles) {
    link_cap_edges(scratch.first_crossing + scratch.crossing_count, scratch);
    const std::uint32_t link_total = scratch.link_end[scratch.pending[scratch.pending_count - 1]];
    std::fill_n(entries(scratch.link_walked, link_total), link_total, std::uint8_t{0});
  }
  std::uint32_t* const count = cycles ? scratch.cap_degree.data() : scratch.link_count.data();
  const std::uint32_t* const pending = scratch.pending.data();
  const std::size_t pending_count = scratch.pending_count;
  // A cycle visits each cap vertex once; a general walk takes each cap edge
  // at most once, its start counted again.
  std::uint32_t* const loop = entries(scratch.loop, pending_count + scratch.cap_edge_count + 1);
  std::size_t written = scratch.face_length;
  std::size_t next_pending = 0;
  std::size_t cycled = 0;  // vertices the cycles have visited
  for (;;) {
    if (cycles && cycled == pending_count) break;
    while (next_pending < pending_count && count[pending[next_pending]] == 0) {
      ++next_pending;
    }
    if (next_pending == pending_count) break;
    const std::uint32_t start = pending[next_pending];
    std::uint32_t previous = NO_VERTEX;
    std::uint32_t v = start;
    std::size_t loop_size = 0;
    if (cycles) {
      const std::uint32_t* const cap_links = scratch.cap_links.data();
      for (;;) {
        loop[loop_size++] = v;
        count[v] = 0;
        const std::uint32_t* const links = cap_links + 2 * std::size_t{v};
        const std::uint32_t o = links[0] == previous ? links[1] : links[0];
        if (count[o] == 0) break;
        previous = v;
        v = o;
      }
      cycled += loop_size;
    } else {
      for (;;) {
        loop[loop_size++] = v;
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

    if (loop_size <= 2) continue;
    Vec3 normal{};
    Vec3 here = position(loop[0]);
    const Vec3 first = here;
    for (std::size_t i = 0; i < loop_size; ++i) {
      const Vec3 next = i + 1 < loop_size ? position(loop[i + 1]) : first;
      normal += cross(here, next);
      here = next;
    }
    if (!(length_squared(normal) > 1e-12f)) continue;
    if (output.faces.size() < written + 1 + loop_size) output.faces.resize(written + 1 + loop_size);
    std::int32_t* const faces = output.faces.data() + written;
    faces[0] = static_cast<std::int32_t>(loop_size);
    if (dot(normal, n) >= 0.0f) {
      for (std::size_t i = 0; i < loop_size; ++i) faces[1 + i] = static_cast<std::int32_t>(loop[i]);
    } else {
      for (std::size_t i = 0; i < loop_size; ++i)
        faces[1 + i] = static_cast<std::int32_t>(loop[loop_size - 1 - i]);
    }
    written += 1 + loop_size;
  }
  scratch.face_length = written;
}

// The box of lanes lo and hi (the fourth lane takes no part) as output's.
void store_box(HullBuffer& output, __m128 lo, __m128 hi) {
  alignas(16) float low[4];
  alignas(16) float high[4];
  _mm_store_ps(low, lo);
  _mm_store_ps(high, hi);
  output.box_min = {low[0], low[1], low[2]};
  output.box_max = {high[0], high[1], high[2]};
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
  const std::size_t vertex_count = input_count + scratch.crossing_count;
  const std::uint32_t* const used = scratch.used.data();
  std::int32_t* const new_index = entries(scratch.new_index, vertex_count);
  output.vertices.resize(vertex_count);
  Vec3* const out = output.vertices.data();
  const Vec3* const vertices = input.vertices.data();
  const Vec3* const crossings = scratch.crossings.data();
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
    out[kept] = v;
    ++kept;
    last_used = i;
  };
  for (std::size_t i = 0; i < input_count; ++i) {
    if (used[i]) keep(i, vertices[i]);
  }
  for (std::size_t i = input_count; i < vertex_count; ++i) {
    if (used[i]) keep(i, crossings[i - input_count]);
  }
  output.vertices.resize(kept);
  store_box(output, lo, hi);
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

// Writes the kept vertices of an output-numbered clip (the inner input
// vertices and then the crossings) and their box, as write_vertices does.
// The box reads each vertex as four lanes, the fourth (the next vertex's x,
// or the spare entry past the last) taking no part.
KOLVARK_ALWAYS_INLINE void write_kept_vertices(HullBuffer& output, ClipScratch& scratch) {
  const std::size_t count = scratch.inner_count + scratch.crossing_count;
  const Vec3* const kept = scratch.kept.data();
  static_assert(sizeof(Vec3) == 3 * sizeof(float));
  __m128 lo = _mm_setzero_ps();
  __m128 hi = _mm_setzero_ps();
  if (count != 0) {
    lo = _mm_loadu_ps(&kept[0].x);
    hi = lo;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const __m128 v = _mm_loadu_ps(&kept[i].x);
    lo = _mm_min_ps(v, lo);
    hi = _mm_max_ps(v, hi);
  }
  store_box(output, lo, hi);
  output.vertices.assign(kept, kept + count);
}

// clip_hull's work after the input checks, its crossings computed with Fma.
template <typename Fma>
KOLVARK_ALWAYS_INLINE void clip_checked(const HullView& input, Vec3 n, float c, std::span<const float> distances,
                                        HullBuffer& output, ClipScratch& scratch) {
  output.counted_faces = 0;
  output.vertices_on_faces = true;
  reset(scratch);
  if ((input.vertices_on_faces || every_vertex_on_a_face(input, scratch)) &&
      clip_faces<Fma, Numbering::Output>(input, n, c, distances, output, scratch)) {
    if (scratch.cap_edge_count != 0) close_caps<Numbering::Output>(input, n, output, scratch);
    output.faces.resize(scratch.face_length);
    write_kept_vertices(output, scratch);
    return;
  }
  output.counted_faces = 0;
  reset(scratch);
  clip_faces<Fma, Numbering::Input>(input, n, c, distances, output, scratch);
  if (scratch.cap_edge_count != 0) close_caps<Numbering::Input>(input, n, output, scratch);
  output.faces.resize(scratch.face_length);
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
  return {hull.vertices, hull.faces, hull.counted_faces, hull.box_min, hull.box_max, hull.vertices_on_faces};
}

bool every_vertex_on_a_face(const HullView& input, ClipScratch& scratch) {
  const std::size_t vertex_count = input.vertices.size();
  std::uint8_t* const named = entries(scratch.named, vertex_count);
  std::fill_n(named, vertex_count, std::uint8_t{0});
  const std::int32_t* const faces = input.faces.data();
  for (std::size_t at = 0; at < input.faces.size();) {
    const auto count = static_cast<std::size_t>(faces[at]);
    if (count >= 3) {
      for (std::size_t k = at + 1; k <= at + count; ++k) named[faces[k]] = 1;
    }
    at += count + 1;
  }
  std::uint8_t all = 1;
  for (std::size_t i = 0; i < vertex_count; ++i) all &= named[i];
  return all != 0;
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
