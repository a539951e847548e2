#include "dirigo/serve/graph/graphviz_dot.h"

#include <dlfcn.h>
#include <graphviz/gvc.h>

#include <atomic>
#include <mutex>

namespace dirigo::serve {
namespace {

constexpr char kPackage[] = "Debian package libgvc6";

// The functions used, from libcgraph (graphs) and libgvc (layout, output).
#define GRAPHVIZ_FUNCTIONS(X) \
  X(agmemread)                \
  X(agclose)                  \
  X(agseterrf)                \
  X(gvContextPlugins)         \
  X(gvLayout)                 \
  X(gvFreeLayout)             \
  X(gvRenderData)             \
  X(gvFreeRenderData)

struct Api {
#define DECLARE(f) decltype(&::f) f = nullptr;
  GRAPHVIZ_FUNCTIONS(DECLARE)
#undef DECLARE
  GVC_t* context = nullptr;
};

// Everything below is guarded by this lock.
std::mutex graphviz_mu;
const Api* api = nullptr;
std::string last_error;  // what Graphviz reported during the current call
std::atomic<uint64_t> layouts{0};

int KeepError(char* message) {
  if (message) last_error += message;
  return 0;
}

// The directory a loaded library was found in, with a trailing slash.
std::string DirectoryOf(void* symbol) {
  Dl_info info{};
  if (!dladdr(symbol, &info) || !info.dli_fname) return "";
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// A plugin library's table of plugins, from Graphviz's plugin directory
// beside libgvc: the layout engine and the plain output are plugins.
core::Result<void*> PluginTable(const std::string& dir, const std::string& name) {
  auto lib = OpenLibrary(dir + "graphviz/libgvplugin_" + name + ".so.6", kPackage);
  if (!lib.ok()) return lib.status();
  std::string symbol = "gvplugin_" + name + "_LTX_library";
  void* table = dlsym(*lib, symbol.c_str());
  if (!table) return core::Status::Error("load Graphviz: no symbol " + symbol);
  return table;
}

// Loads Graphviz once; later calls return the first outcome. Called with
// graphviz_mu held.
core::Status LoadApi() {
  static core::Status loaded = [] {
    auto cgraph = OpenLibrary("libcgraph.so.6", "Debian package libcgraph6");
    if (!cgraph.ok()) return cgraph.status();
    auto gvc = OpenLibrary("libgvc.so.6", kPackage);
    if (!gvc.ok()) return gvc.status();
    static Api table;
#define RESOLVE(f)                                                           \
  table.f = reinterpret_cast<decltype(&::f)>(dlsym(*cgraph, #f));            \
  if (!table.f) table.f = reinterpret_cast<decltype(&::f)>(dlsym(*gvc, #f)); \
  if (!table.f) return core::Status::Error("load Graphviz: no symbol " #f);
    GRAPHVIZ_FUNCTIONS(RESOLVE)
#undef RESOLVE
    std::string dir = DirectoryOf(reinterpret_cast<void*>(table.gvLayout));
    auto dot_layout = PluginTable(dir, "dot_layout");
    if (!dot_layout.ok()) return dot_layout.status();
    auto core_output = PluginTable(dir, "core");
    if (!core_output.ok()) return core_output.status();
    // Only these two plugins, handed over directly: no plugin configuration
    // file is read, so the outcome does not depend on how Graphviz was set up.
    static lt_symlist_t builtins[] = {
        {"gvplugin_dot_layout_LTX_library", *dot_layout},
        {"gvplugin_core_LTX_library", *core_output},
        {nullptr, nullptr},
    };
    table.agseterrf(KeepError);
    table.context = table.gvContextPlugins(builtins, 0);
    if (!table.context) return core::Status::Error("load Graphviz: no context");
    api = &table;
    return core::Status();
  }();
  return loaded;
}

}  // namespace

core::Result<void*> OpenLibrary(const std::string& path, std::string_view package) {
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    return core::Status::Error("load Graphviz library " + path + " (" + std::string(package) +
                               "): " + (why ? why : "not found"));
  }
  return lib;
}

core::Result<std::string> LayOutWithDot(std::string_view dot_source) {
  std::lock_guard<std::mutex> lock(graphviz_mu);
  CORE_RETURN_IF_ERROR(LoadApi());
  last_error.clear();
  std::string source(dot_source);
  Agraph_t* graph = api->agmemread(source.c_str());
  if (!graph) return core::Status::Error("Graphviz could not read the graph: " + last_error);
  core::Result<std::string> out = core::Status::Error("Graphviz dot layout failed: " + last_error);
  if (api->gvLayout(api->context, graph, "dot") == 0) {
    char* data = nullptr;
    unsigned int length = 0;
    if (api->gvRenderData(api->context, graph, "plain", &data, &length) == 0 && data) {
      out = std::string(data, length);
      layouts.fetch_add(1, std::memory_order_relaxed);
    } else {
      out = core::Status::Error("Graphviz plain output failed: " + last_error);
    }
    if (data) api->gvFreeRenderData(data);
    api->gvFreeLayout(api->context, graph);
  } else {
    out = core::Status::Error("Graphviz dot layout failed: " + last_error);
  }
  api->agclose(graph);
  return out;
}

uint64_t DotLayoutCount() { return layouts.load(std::memory_order_relaxed); }

}  // namespace dirigo::serve
