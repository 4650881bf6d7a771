/*
 * Finds out whether a radar sweep drawn by a GLES shader and read back to memory matches the CPU
 * raster, and how long each takes. GpuProbe::ensure reuses a stored result while the machine's
 * identity string still fits, and otherwise runs a new probe on a pool thread and saves it.
 * runGpuProbe opens an EglContext, then takes a ProbeScene through compile, prepare, arm and
 * render, compares the pictures and times both ways. The context must be current on the calling
 * thread before any scene call and must outlive the scene, whose destructor makes GL calls.
 */
#include "app/data/level2/gpu/gpu_probe.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include <fmt/format.h>

#include "toolkit/runtime/thread_pool.h"

#ifndef HV_TOOLKIT_VERSION
// Used when the build defines no version; the value becomes part of the probe's identity string.
#define HV_TOOLKIT_VERSION "0"
#endif

namespace hv {
namespace {

// Compares whole space-separated names, because a substring search would find "EGL_EXT_platform"
// inside "EGL_EXT_platform_base". Looking for "BC" in "A BC", the first pass rejects "A" and drops
// two characters, and the second matches. A null list holds nothing.
bool listHas(const char* list, std::string_view name) {
  if (!list) return false;
  std::string_view rest(list);
  while (!rest.empty()) {
    const auto space = rest.find(' ');
    if (rest.substr(0, space) == name) return true;
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return false;
}

// eglGetError reports the latest EGL call on this thread and resets it, so this must run straight
// after the failure, before the context's destructor makes further calls.
std::string eglFailure(const char* what) { return fmt::format("{} failed (EGL error 0x{:04X})", what, eglGetError()); }

// A surfaceless GLES 3.0 context, current on this thread while it lives.
class EglContext {
 public:
  // None, with the reason in `error`, when this machine offers no usable one.
  static std::unique_ptr<EglContext> open(std::string& error) {
    if (!epoxy_has_egl()) {
      error = "No EGL library";
      return nullptr;
    }
    // libepoxy aborts the process when an entry point has no provider (no EGL vendor
    // installed), so nothing beyond the client extensions is called before they are checked.
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!listHas(client, "EGL_EXT_platform_base") || !listHas(client, "EGL_MESA_platform_surfaceless")) {
      error = fmt::format("EGL offers no surfaceless platform (client extensions: {})", client ? client : "none");
      // Throws away the error that the query without a display may have raised, so a later
      // eglGetError does not report it.
      eglGetError();
      return nullptr;
    }
    // From here on the destructor undoes whatever has been reached at each early return, going by
    // the fields set so far.
    auto c = std::unique_ptr<EglContext>(new EglContext);
    c->display_ = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (c->display_ == EGL_NO_DISPLAY) {
      error = eglFailure("eglGetPlatformDisplayEXT");
      return nullptr;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(c->display_, &major, &minor)) {
      error = eglFailure("eglInitialize");
      // The display never came up, so it is reset to make the destructor skip its teardown.
      c->display_ = EGL_NO_DISPLAY;
      return nullptr;
    }
    if (!epoxy_has_egl_extension(c->display_, "EGL_KHR_surfaceless_context")) {
      error = "EGL display has no surfaceless contexts";
      return nullptr;
    }
    // Chooses, for this thread, the API that eglCreateContext makes contexts for, so it has to
    // come first.
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
      error = eglFailure("eglBindAPI");
      return nullptr;
    }
    // The default surface type asks for windows, which a surfaceless display has none of.
    const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // The call can succeed with no match at all, hence the separate test of count.
    if (!eglChooseConfig(c->display_, want, &config, 1, &count) || count < 1) {
      error = count < 1 ? "EGL has no GLES 3 configuration" : eglFailure("eglChooseConfig");
      return nullptr;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    c->context_ = eglCreateContext(c->display_, config, EGL_NO_CONTEXT, attributes);
    if (c->context_ == EGL_NO_CONTEXT) {
      error = eglFailure("eglCreateContext");
      return nullptr;
    }
    if (!eglMakeCurrent(c->display_, EGL_NO_SURFACE, EGL_NO_SURFACE, c->context_)) {
      error = eglFailure("eglMakeCurrent");
      return nullptr;
    }
    c->current_ = true;
    return c;
  }

  // Must run on the thread that opened the context, since being current is a per-thread state. The
  // context is unbound first, because EGL puts off destroying one that is still current. Pool
  // threads live on after the probe, so their EGL state is released as well.
  ~EglContext() {
    if (display_ == EGL_NO_DISPLAY) return;
    if (current_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    eglTerminate(display_);
    eglReleaseThread();
  }

  // glGetString returns null on an error, which std::string must not be built from.
  static std::string glString(GLenum name) {
    const auto* s = reinterpret_cast<const char*>(glGetString(name));
    return s ? s : "unknown";
  }

 private:
  EglContext() = default;
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  bool current_ = false;
};

// Needs no vertex buffer: ids 0, 1 and 2 give the corners (-1, -1), (3, -1) and (-1, 3), which
// enclose the whole clip square. The text starts right after the parenthesis because GLSL ES wants
// #version on the first line.
constexpr const char* kVertexShader = R"(#version 300 es
void main() {
  // One triangle that covers the whole framebuffer.
  vec2 p = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

// The reported length counts the terminator and is 0 without a log, so the buffer has at least one
// byte and the trailing nulls and newlines are trimmed.
std::string shaderLog(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::string log(std::max(length, 1), '\0');
  glGetShaderInfoLog(shader, length, nullptr, log.data());
  while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
  return log;
}

// The GL objects of one probe: program, the two textures and the framebuffer.
class ProbeScene {
 public:
  // Zero marks an object that was never made, so a scene that stopped in compile or prepare
  // deletes just what it has.
  ~ProbeScene() {
    if (program_) glDeleteProgram(program_);
    if (textures_[0]) glDeleteTextures(2, textures_.data());
    if (renderbuffer_) glDeleteRenderbuffers(1, &renderbuffer_);
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (vertexArray_) glDeleteVertexArrays(1, &vertexArray_);
  }

  // The error text when the program cannot be built.
  std::optional<std::string> compile(const std::string& fragmentSource) {
    GLuint vs = glCreateShader(GL_VERTEX_SHADER), fs = glCreateShader(GL_FRAGMENT_SHADER);
    auto build = [](GLuint s, const std::string& source) {
      const char* text = source.c_str();
      glShaderSource(s, 1, &text, nullptr);
      glCompileShader(s);
      GLint ok = 0;
      glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
      return ok == GL_TRUE;
    };
    std::optional<std::string> error;
    if (!build(vs, kVertexShader)) {
      error = "Vertex shader: " + shaderLog(vs);
    } else if (!build(fs, fragmentSource)) {
      error = "Fragment shader: " + shaderLog(fs);
    } else {
      // Kept in the member before linking, so the destructor frees the program even when the link
      // fails.
      program_ = glCreateProgram();
      glAttachShader(program_, vs);
      glAttachShader(program_, fs);
      glLinkProgram(program_);
      GLint ok = 0;
      glGetProgramiv(program_, GL_LINK_STATUS, &ok);
      if (!ok) {
        GLint length = 0;
        glGetProgramiv(program_, GL_INFO_LOG_LENGTH, &length);
        std::string log(std::max(length, 1), '\0');
        glGetProgramInfoLog(program_, length, nullptr, log.data());
        error = "Link: " + std::string(log.c_str());
      }
    }
    // Shaders attached to a program are only marked here and go when the program does; after a
    // failed build they are freed at once.
    glDeleteShader(vs);
    glDeleteShader(fs);
    return error;
  }

  // Uploads one texel per gate, gates across and slots down, with the code in red: code 66 becomes
  // the bytes 66, 0, 0, 255. Surplus codes are ignored and missing ones stay zero. The table must
  // hold at least 256 entries, since 1024 bytes are read from it without a length check.
  std::optional<std::string> prepare(std::span<const std::uint8_t> codes, std::span<const std::uint32_t> table) {
    glGenVertexArrays(1, &vertexArray_);
    glBindVertexArray(vertexArray_);
    std::vector<std::uint8_t> data(std::size_t(kGpuProbeGates) * kGpuProbeSlots * 4, 0);
    for (std::size_t i = 0; i < codes.size() && i * 4 + 3 < data.size(); ++i) {
      data[i * 4] = codes[i];
      data[i * 4 + 3] = 255;
    }
    glGenTextures(2, textures_.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    auto texture = [](GLuint t, int w, int h, const void* bytes) {
      glBindTexture(GL_TEXTURE_2D, t);
      // Codes are indexes, so blending neighbours 10 and 20 into 15 would pick an unrelated
      // colour. The default minifying filter also expects mipmaps, and without them the texture
      // would be incomplete.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes);
    };
    texture(textures_[0], kGpuProbeGates, kGpuProbeSlots, data.data());
    // Entry c holds the bytes of colour table entry c (packed R, G, B, A in memory order).
    texture(textures_[1], 256, 1, table.data());

    // A surfaceless context has no default framebuffer, so the picture needs a target of its own.
    glGenRenderbuffers(1, &renderbuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kGpuProbeSize, kGpuProbeSize);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer_);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return "Framebuffer incomplete";
    glViewport(0, 0, kGpuProbeSize, kGpuProbeSize);
    // Blending or dithering, the latter on by default in GL, could change bytes that are later
    // compared with the CPU raster.
    glDisable(GL_BLEND);
    glDisable(GL_DITHER);
    // GL keeps an error until it is read, so one check here covers the calls above.
    if (GLenum e = glGetError(); e != GL_NO_ERROR) return fmt::format("GL error 0x{:04X} while preparing", e);
    return std::nullopt;
  }

  // Binds the program with its five uniforms and two samplers.
  void arm() {
    glUseProgram(program_);
    const float values[] = {float(kGpuProbeSize), float(kGpuProbeSize), float(kGpuProbeGates), float(kGpuProbeSlots),
                            float(kGpuProbeDiscGates)};
    const char* names[] = {"uWidth", "uHeight", "uGates", "uSlots", "uRadius"};
    // glUniform1f writes to the program in use, so glUseProgram comes first. Names and values pair
    // by index, and a name the program does not have gives location -1, which GL ignores.
    for (int i = 0; i < 5; ++i) glUniform1f(glGetUniformLocation(program_, names[i]), values[i]);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, textures_[0]);
    // A sampler takes the number of its texture unit, not the texture's own name.
    glUniform1i(glGetUniformLocation(program_, "uData"), 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, textures_[1]);
    glUniform1i(glGetUniformLocation(program_, "uPalette"), 1);
  }

  // The picture drawn and in memory as RGBA bytes, in GL's order (row 0 at the bottom); empty
  // when it would not read back.
  std::vector<std::uint8_t> render() {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    std::vector<std::uint8_t> bottomUp(std::size_t(kGpuProbeSize) * 4 * kGpuProbeSize);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Reading into client memory waits until the drawing is done, so a clock around render()
    // includes the GPU's work.
    glReadPixels(0, 0, kGpuProbeSize, kGpuProbeSize, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    if (glGetError() != GL_NO_ERROR) return {};
    return bottomUp;
  }

  // Row 0 at the top, as the CPU raster is laid out.
  static std::vector<std::uint8_t> topDown(const std::vector<std::uint8_t>& bottomUp) {
    const std::size_t row = std::size_t(kGpuProbeSize) * 4;
    std::vector<std::uint8_t> out(bottomUp.size());
    for (int y = 0; y < kGpuProbeSize; ++y)
      std::memcpy(out.data() + row * y, bottomUp.data() + row * (kGpuProbeSize - 1 - y), row);
    return out;
  }

 private:
  GLuint program_ = 0, renderbuffer_ = 0, framebuffer_ = 0, vertexArray_ = 0;
  std::array<GLuint, 2> textures_{0, 0};
};

// Asks the loaded library, not the headers, so an updated GTK changes the identity without a
// rebuild.
std::string gtkVersion() {
  return fmt::format("{}.{}.{}", gtk_get_major_version(), gtk_get_minor_version(), gtk_get_micro_version());
}
std::string glibVersion() { return fmt::format("{}.{}.{}", glib_major_version, glib_minor_version, glib_micro_version); }

// The GL strings can be read only while the context is current; without one they stay "no-gl",
// which still makes a usable identity.
GpuProbeEnvironment environmentOf(const EglContext* context) {
  GpuProbeEnvironment e{gtkVersion(), HV_TOOLKIT_VERSION, "no-gl", "no-gl", "no-gl", glibVersion(), false};
  if (context) {
    e.glVendor = EglContext::glString(GL_VENDOR);
    e.glRenderer = EglContext::glString(GL_RENDERER);
    e.glVersion = EglContext::glString(GL_VERSION);
  }
  return e;
}

std::optional<std::string> readText(const std::filesystem::path& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "Shader asset " + path.string() + " could not be read";
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

using Micros = std::chrono::microseconds;
// The first run warms up and is dropped; runs 1 to 4 fill kept[0] to kept[3]. Times of 900, 40,
// 42, 41 and 60 leave 40, 42, 41 and 60 for the median, so the slow start does not count.
template <typename F>
std::int64_t medianOfFive(F once) {
  std::array<std::int64_t, 4> kept{};
  for (int run = 0; run < 5; ++run) {
    const auto t = once();
    if (run > 0) kept[run - 1] = t;
  }
  return gpuProbeMedian(kept);
}

}  // namespace

std::string gpuProbeIdentity(const GpuProbeEnvironment& e) {
  return fmt::format("v1/{}/{}/{}/{}/{}/{}/linux/vulkan={}", e.gtk, e.toolkit, e.glVendor, e.glRenderer, e.glVersion,
                     e.glib, e.newerRenderer ? "true" : "false");
}

GpuProbeEnvironment readGpuProbeEnvironment() {
  std::string error;
  auto context = EglContext::open(error);
  return environmentOf(context.get());
}

GpuProbeResult runGpuProbe(const std::filesystem::path& shader, tk::TimePoint now) {
  GpuProbeResult result;
  result.at = now;
  result.size = kGpuProbeSize;
  std::string error;
  auto context = EglContext::open(error);
  // Set ahead of the first failure return, so a failed result also carries the identity that
  // ensure() checks.
  result.identity = gpuProbeIdentity(environmentOf(context.get()));
  auto fail = [&](GpuProbeOutcome outcome, std::string detail) {
    result.outcome = outcome;
    result.detail = std::move(detail);
    return result;
  };
  if (!context) return fail(GpuProbeOutcome::compileFailed, error);
  try {
    const auto source = readText(shader, error);
    if (!source) return fail(GpuProbeOutcome::compileFailed, error);
    // Declared after the context and in an inner scope, so it is destroyed while the context is
    // still current, also when something throws.
    ProbeScene scene;
    if (auto e = scene.compile(*source)) return fail(GpuProbeOutcome::compileFailed, *e);

    const auto sweep = gpuProbeSweep();
    const auto codes = gpuProbeCodes(*sweep);
    const auto table = gpuProbeTable(*sweep);
    if (auto e = scene.prepare(codes, table)) return fail(GpuProbeOutcome::renderFailed, *e);
    scene.arm();
    const auto drawn = scene.render();
    if (drawn.empty()) return fail(GpuProbeOutcome::renderFailed, "Rendered image would not read back");
    const auto gpu = ProbeScene::topDown(drawn);

    const auto cpu = gpuProbeReferenceRaster(codes, table);
    // A view of cpu's own storage, four bytes a pixel, so cpu must stay alive through the
    // comparison.
    const auto cpuBytes = std::span(reinterpret_cast<const std::uint8_t*>(cpu.data()), cpu.size() * 4);
    const auto comparison = gpuProbeCompare(gpu, cpuBytes);

    using Clock = std::chrono::steady_clock;
    bool readBack = true;
    result.gpuMicros = medianOfFive([&] {
      scene.arm();
      // Until the picture is in memory: the map paints sweeps from image memory with Cairo, so a
      // GPU-drawn sweep is of use only once read back, as the CPU raster is from the start. The
      // row order turned for the comparison is no part of it.
      const auto start = Clock::now();
      // Gathers over all five runs: a single failed read-back, even in the warm-up, makes the
      // check after the timings refuse the result.
      readBack &= !scene.render().empty();
      return std::chrono::duration_cast<Micros>(Clock::now() - start).count();
    });
    result.cpuMicros = medianOfFive([&] {
      const auto start = Clock::now();
      const auto raster = gpuProbeReferenceRaster(codes, table);
      return std::chrono::duration_cast<Micros>(Clock::now() - start).count();
    });
    if (!readBack) return fail(GpuProbeOutcome::renderFailed, "Rendered image would not read back");
    result.comparison = comparison;
    result.outcome = gpuProbeOutcome(comparison, *result.gpuMicros, *result.cpuMicros);
    if (result.outcome == GpuProbeOutcome::disagreed) result.detail = gpuProbeRefusal(comparison);
    return result;
  } catch (const std::exception& e) {
    // The throw may have come after some of these were set, and a failed result should not carry
    // half its measurements.
    result.comparison.reset();
    result.gpuMicros.reset();
    result.cpuMicros.reset();
    return fail(GpuProbeOutcome::renderFailed, e.what());
  }
}

std::optional<GpuProbeResult> GpuProbeMemory::load() const {
  if (!prefs_) return std::nullopt;
  const auto text = prefs_->getString(std::string(kGpuProbeKey));
  if (!text) return std::nullopt;
  // With exceptions off, broken text parses to a discarded value, which counts as nothing stored
  // and leads to a new probe.
  const auto json = nlohmann::json::parse(*text, nullptr, false);
  if (json.is_discarded()) return std::nullopt;
  return GpuProbeResult::fromJson(json);
}

// A failure to serialise or store is swallowed, because losing the result costs no more than
// another probe later.
void GpuProbeMemory::save(const GpuProbeResult& result) const {
  if (!prefs_) return;
  try {
    prefs_->setString(std::string(kGpuProbeKey), result.toJson().dump());
  } catch (const std::exception&) {
  }
}

tk::Task<GpuProbeResult> GpuProbe::run(GpuProbeOptions options) {
  const auto now = (options.clock ? *options.clock : tk::Clock::system()).now();
  // The path and the time are copied into the task, so it does not depend on options, and the
  // result is stamped with the time of the request, not of the pool's start.
  auto probing = tk::ThreadPool::shared().run([shader = options.shader, now] { return runGpuProbe(shader, now); });
  co_return co_await std::move(probing);
}

tk::Task<GpuProbeResult> GpuProbe::ensure(GpuProbeOptions options) {
  const GpuProbeMemory memory(options.prefs);
  if (auto stored = memory.load()) {
    // Reading the identity opens a whole EGL context, so it is done on the pool and not on the
    // caller's thread.
    auto reading = tk::ThreadPool::shared().run([] { return gpuProbeIdentity(readGpuProbeEnvironment()); });
    const std::string today = co_await std::move(reading);
    if (stored->isCurrent(today)) co_return *stored;
  }
  auto probing = run(options);
  GpuProbeResult fresh = co_await std::move(probing);
  // Failures are saved too, and whatever was stored before is replaced under the same key.
  memory.save(fresh);
  co_return fresh;
}

}  // namespace hv
