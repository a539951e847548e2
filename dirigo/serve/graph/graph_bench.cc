// Measures the run graph's drawing: the first layout of a random 2,000-task
// DAG, and drawing a 2,000-task graph whose layout is cached beside a
// 20-task one (the ratio of the two is what the dashboard's run page pays
// for size). Run by scripts/bench-graph.sh, part of `make bench`.
//
// Usage: graph_bench [tasks] [reps] [svg-file]
//   svg-file, when given, receives the large graph's SVG.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dirigo/serve/graph/graph_svg.h"

namespace {

using dirigo::serve::GraphEdge;
using dirigo::serve::GraphRenderer;
using dirigo::serve::GraphTask;
using Clock = std::chrono::steady_clock;

struct Graph {
  std::vector<GraphTask> tasks;
  std::vector<GraphEdge> edges;
};

// Task i depends on up to three distinct tasks among the 50 before it (one
// and a half on average), like a plan whose work builds on recent work.
Graph RandomDag(int n, unsigned seed) {
  static const char* kStatuses[] = {"planned",   "ready", "dispatched", "running",  "blocked",
                                    "verifying", "done",  "failed",     "cancelled"};
  std::mt19937 rng(seed);
  Graph g;
  for (int i = 0; i < n; ++i) {
    GraphTask t;
    t.id = "T" + std::to_string(i + 1);
    t.title = "Task " + std::to_string(i + 1) + ": implement part " + std::to_string(rng() % 1000) + " of the plan";
    t.status = kStatuses[rng() % 9];
    if (t.status != "planned" && t.status != "ready") t.assignee = "worker-" + std::to_string(rng() % 8);
    t.stalled = rng() % 50 == 0;
    g.tasks.push_back(t);
    int deps = i == 0 ? 0 : int(rng() % 4);
    std::vector<int> chosen;
    for (int k = 0; k < deps; ++k) {
      int lo = std::max(0, i - 50);
      int d = lo + int(rng() % unsigned(i - lo));
      if (std::find(chosen.begin(), chosen.end(), d) != chosen.end()) continue;
      chosen.push_back(d);
      g.edges.push_back({"T" + std::to_string(d + 1), t.id});
    }
  }
  return g;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// This thread's processor time in ms: Graphviz lays out on the calling
// thread, so this is the layout's own work even on a busy machine.
double CpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

std::string Draw(GraphRenderer& r, const Graph& g) {
  auto svg = r.Svg(g.tasks, g.edges, "/runs/bench/tasks/");
  if (!svg.ok()) {
    std::fprintf(stderr, "graph_bench: %s\n", svg.status().message().c_str());
    std::exit(1);
  }
  return *svg;
}

// The median time of reps draws of g whose layout is cached. With
// recolour, every draw shows one task in another status than the draw
// before (as after each commit of a run), so nothing drawn before is reused.
double MedianDrawMs(GraphRenderer& r, Graph g, int reps, bool recolour) {
  Draw(r, g);
  std::vector<double> times;
  for (int k = 0; k < reps; ++k) {
    if (recolour) g.tasks[0].status = (k % 2) ? "running" : "blocked";
    auto start = Clock::now();
    std::string svg = Draw(r, g);
    times.push_back(Ms(Clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 2000;
  int reps = argc > 2 ? std::atoi(argv[2]) : 201;
  if (n < 20 || reps < 1) {
    std::fprintf(stderr, "usage: graph_bench [tasks >= 20] [reps] [svg-file]\n");
    return 2;
  }
  Graph large = RandomDag(n, 1), small = RandomDag(20, 2);
  GraphRenderer renderer;

  // Loading Graphviz is paid once per process: measure it apart, on a
  // graph of two tasks.
  auto start = Clock::now();
  Draw(renderer, Graph{{{"a", "", "ready", "", false}, {"b", "", "ready", "", false}}, {{"a", "b"}}});
  double load_ms = Ms(Clock::now() - start);

  start = Clock::now();
  double cpu_start = CpuMs();
  std::string svg = Draw(renderer, large);
  double layout_cpu_ms = CpuMs() - cpu_start;
  double layout_ms = Ms(Clock::now() - start);
  std::printf(
      "graph layout: %d tasks, %zu edges: first layout %.0f ms (%.0f ms of processor time; limit 2000 ms); "
      "loading Graphviz %.1f ms\n",
      n, large.edges.size(), layout_ms, layout_cpu_ms, load_ms);
  if (argc > 3) std::ofstream(argv[3]) << svg;

  // Drawing is a walk over the nodes that writes each one out, so its time
  // follows the size of the SVG: the sizes are printed beside the times.
  size_t small_kb = (Draw(renderer, small).size() + 512) / 1024, large_kb = (svg.size() + 512) / 1024;
  for (bool recolour : {true, false}) {
    double small_ms = MedianDrawMs(renderer, small, reps, recolour);
    double large_ms = MedianDrawMs(renderer, large, reps, recolour);
    std::printf("graph draw, layout cached, %s: 20 tasks %.3f ms (%zu kB), %d tasks %.3f ms (%zu kB), ratio %.1f\n",
                recolour ? "one status changed per draw" : "nothing changed", small_ms, small_kb, n, large_ms, large_kb,
                large_ms / small_ms);
  }
  return 0;
}
