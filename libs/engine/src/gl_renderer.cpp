// The OpenGL 3.3 core renderer on Qt: one context drawn into every window's surface; images are
// kept in textures created unsized GL_RGBA and updated with glTexSubImage2D (BGRA uploads into such a
// texture cost about a memcpy on Mesa, where a sized GL_RGBA8 texture converts every pixel). Each
// image has two textures used in turn: an update goes into the one the last frame did not draw, so
// it never waits for that draw (measured faster than a pixel-buffer copy on llvmpipe). Textures hold the
// images' sRGB bytes unchanged and the framebuffer is not sRGB, so the window shows exactly the image's sRGB
// values. A window whose picture would come out as last drawn (FrameKey) is not drawn again, so a frame
// in which nothing changed gives the GL driver no work.
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QWindow>
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <glm/gtc/type_ptr.hpp>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "engine/app.hpp"
#include "engine/camera.hpp"
#include "engine/gizmos.hpp"
#include "engine/image.hpp"
#include "engine/log.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "engine/render.hpp"
#include "engine/transform.hpp"
#include "engine/window.hpp"
#include "qt_backend.hpp"
#include "shader_program.hpp"

namespace engine {

namespace {

// Locations 0 and 1 match the attribute pointers that upload_mesh sets up, so a change on either
// side needs the same change on the other. Both mesh programs link this stage, the general one and
// the plain-texture one, so it must keep feeding v_uv to both.
const char* const mesh_vertex_shader = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv;
uniform mat4 mvp;
out vec2 v_uv;
void main() {
    v_uv = uv;
    gl_Position = mvp * vec4(position, 1.0);
}
)";

// Tinting multiplies in linear light, so the texel is decoded from sRGB, multiplied by the linear
// base colour and encoded again. With a white texel and a base colour of 0.5, the uniform is about
// 0.214 and the encoded result is 0.5 again. An untinted texel skips the round trip and leaves
// with its stored values. Alpha is multiplied directly, without any curve.
const char* const mesh_fragment_shader = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D base_texture;
uniform bool has_texture;
uniform bool tinted;
uniform vec4 base_color_linear;
out vec4 color;
vec3 to_linear(vec3 c) { return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(0.04045, c)); }
vec3 to_srgb(vec3 c) { return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(0.0031308, c)); }
void main() {
    vec4 texel = has_texture ? texture(base_texture, v_uv) : vec4(1.0);
    if (!tinted) {
        color = texel;
        return;
    }
    vec3 lin = to_linear(texel.rgb) * base_color_linear.rgb;
    color = vec4(to_srgb(lin), texel.a * base_color_linear.a);
}
)";

// A textured mesh of plain white: the texel as it is. The same colour as the general shader gives for
// it, without that shader's branches, which llvmpipe pays for on every pixel.
const char* const plain_texture_fragment_shader = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D base_texture;
out vec4 color;
void main() { color = texture(base_texture, v_uv); }
)";

// The points are multiplied by the view-projection matrix alone, so gizmo strips have to be given
// in world space. Location 0 matches the single attribute recorded in line_vao.
const char* const line_vertex_shader = R"(#version 330 core
layout(location = 0) in vec3 position;
uniform mat4 view_projection;
void main() { gl_Position = view_projection * vec4(position, 1.0); }
)";

// The colour goes out unconverted: draw_camera passes a strip's components as they are, unlike the
// mesh base colour, which it makes linear first.
const char* const line_fragment_shader = R"(#version 330 core
uniform vec4 line_color;
out vec4 color;
void main() { color = line_color; }
)";

// The same curve as to_linear in the mesh shader, run once per mesh for its base colour instead of
// once per pixel. Inputs up to 0.04045 take the straight part, so 0.04 gives about 0.0031, while
// 0.5 takes the power part and gives about 0.214. The two versions must stay in step, or a tint
// would not come back from to_srgb as the colour that was set.
float srgb_to_linear(float c) {
    return c <= 0.04045F ? c / 12.92F : std::pow((c + 0.055F) / 1.055F, 2.4F);
}

/// What one frame's picture is made of, as bytes: the clear colour, every camera with its target,
/// placement and projection, every mesh entity with its mesh and image versions, material and
/// placement, and the gizmo lines. Equal keys draw equal pictures into windows of equal size.
class FrameKey {
  public:
    // Clearing a vector keeps its capacity, so refilling the key each frame soon stops allocating.
    void clear() { bytes_.clear(); }
    template <class T>
    void add(const T& value) {
        // Padding bytes could differ between two equal values and make equal pictures look
        // different, so types with padding are refused at compile time. Floats do not pass this
        // test either, which is why they have an overload of their own.
        static_assert(std::is_trivially_copyable_v<T> && std::has_unique_object_representations_v<T>);
        const auto* first = reinterpret_cast<const std::byte*>(&value);  // NOLINT
        bytes_.insert(bytes_.end(), first, first + sizeof(T));
    }
    // Compares bit patterns, not numbers. 0.0 and -0.0 count as different, which costs at most one
    // needless redraw, and a NaN with the same bits equals itself, so it does not force a redraw
    // on every frame.
    void add(float value) { add(std::bit_cast<std::uint32_t>(value)); }
    void add(bool value) { add(static_cast<std::uint8_t>(value ? 1 : 0)); }
    void add(Entity e) { add(e.to_bits()); }
    void add(const Color& c) {
        for (const float v : {c.r, c.g, c.b, c.a}) {
            add(v);
        }
    }
    void add(const glm::vec3& v) {
        for (int i = 0; i < 3; ++i) {
            add(v[i]);
        }
    }
    void add(const glm::mat4& m) {
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r) {
                add(m[c][r]);
            }
        }
    }
    /// Copies another key, keeping this one's storage.
    void assign(const FrameKey& other) { bytes_.assign(other.bytes_.begin(), other.bytes_.end()); }

    // Compares length and bytes in order, so describe_frame must add the same things in the same
    // sequence each time for an unchanged world to give an equal key.
    friend bool operator==(const FrameKey&, const FrameKey&) = default;

  private:
    std::vector<std::byte> bytes_;
};

/// The key of the world's part of the picture, the same for every window.
void describe_frame(World& world, FrameKey& key) {
    // Whatever render, draw_camera or sync_assets reads from the world and that can alter the
    // pixels has to be added below. An input left out would let render skip a window whose picture
    // has in fact changed. What differs from window to window, its size and whether it is primary,
    // is kept in DrawnPicture instead.
    key.clear();
    key.add(world.resource<ClearColor>().color);
    for (auto [e, camera, global, projection] :
         world.query<Camera, GlobalTransform, PerspectiveProjection>()) {
        key.add(e);
        key.add(static_cast<std::uint8_t>(camera.target.kind));
        key.add(camera.target.window);
        key.add(static_cast<std::int64_t>(camera.order));
        key.add(camera.is_active);
        // The flag is needed beside the value: a camera without a clear colour and one whose clear
        // colour equals Color{} add the same colour bytes, yet the first clears only depth and the
        // second clears colour too.
        key.add(camera.clear_color.has_value());
        key.add(camera.clear_color.value_or(Color{}));
        key.add(global.matrix);
        // The aspect ratio is part of the key, so a resize that update_camera_aspect turns into a
        // new ratio also changes the key.
        for (const float v : {projection.fov, projection.aspect_ratio, projection.near, projection.far}) {
            key.add(v);
        }
    }
    const auto& images = world.resource<Assets<Image>>();
    const auto& meshes = world.resource<Assets<Mesh>>();
    const auto& materials = world.resource<Assets<StandardMaterial>>();
    for (auto [e, mesh3d, material3d, global] : world.query<Mesh3d, MeshMaterial3d, GlobalTransform>()) {
        key.add(e);
        const AssetId mesh = mesh3d.handle.id();
        key.add(mesh);
        // Presence is recorded next to the version, because draw_camera skips an entity whose mesh
        // is not in the store. A mesh that arrives or goes away must therefore change the key even
        // though the entity and its handle stay the same.
        key.add(meshes.contains_id(mesh));
        key.add(meshes.version(mesh));
        const StandardMaterial* material = materials.get(material3d.handle);
        key.add(material != nullptr);
        if (material != nullptr) {
            // Values, not versions: the material store is marked changed every frame.
            key.add(material->base_color);
            // A material without a texture is recorded with image id 0.
            const AssetId image = material->base_color_texture ? material->base_color_texture->id() : 0;
            key.add(image);
            key.add(images.contains_id(image));
            key.add(images.version(image));
        }
        key.add(global.matrix);
    }
    if (const auto* gizmos = world.get_resource<Gizmos>()) {
        for (const auto& strip : gizmos->strips()) {
            key.add(strip.color);
            // The point count marks where a strip ends. Without it, the same points in the same
            // colour split differently could run together in the byte stream.
            key.add(static_cast<std::uint64_t>(strip.points.size()));
            for (const auto& p : strip.points) {
                key.add(p);
            }
        }
    }
}

/// A window's picture as last presented.
struct DrawnPicture {
    FrameKey key;
    int width = 0;
    int height = 0;
    bool primary = false;
    /// Whether the window shows it.
    bool valid = false;
};

// One mesh on the GPU, made by upload_mesh and deleted by sync_assets once its asset is gone. A
// vao of 0 means that nothing has been created yet. `count` is the number of indices, not of
// vertices or triangles: a quad of two triangles has 6.
struct GpuMesh {
    GLuint vao = 0;
    GLuint vbo = 0;
    GLuint ebo = 0;
    GLsizei count = 0;
    std::uint64_t version = 0;
};

struct GpuTexture {
    /// The two textures of the image; `ids[shown]` holds its newest content.
    GLuint ids[2] = {0, 0};
    // Index into `ids`, either 0 or 1. upload_texture turns it over with 1 - shown after writing
    // the other texture, and draw_camera binds ids[shown].
    int shown = 0;
    // Size and format of the storage that both textures currently have. upload_texture compares
    // them with the image to decide between updating in place and allocating anew.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TextureFormat format = TextureFormat::Bgra8UnormSrgb;
    std::uint64_t version = 0;
};

// Holds the GL context and everything that lives in it, together with what each window last
// showed. Work starts with ensure_context, which makes the context current on a window's surface;
// the uploads, sync_assets, draw_camera and read_back all rely on that having succeeded. Meshes
// and textures are cached by asset id and shared by all windows, since there is a single context.
struct Renderer {
    // Declared before the function table and the shader programs, so that plain member
    // destruction, which runs in reverse, also destroys the context after them.
    std::unique_ptr<QOpenGLContext> context;
    // Points into `functions`, and is non-null only between a successful set-up in ensure_context
    // and release. It therefore doubles as the sign that the GL objects have been created.
    QOpenGLFunctions_3_3_Core* gl = nullptr;
    std::unique_ptr<QOpenGLFunctions_3_3_Core> functions;
    // Once set, ensure_context returns false at once on later calls, so a missing context or a
    // shader that does not link is logged once and not on every frame.
    bool failed = false;
    std::unique_ptr<QOpenGLShaderProgram> mesh_shader, plain_shader, line_shader;
    GLuint mesh_program = 0;
    GLuint line_program = 0;
    GLuint plain_program = 0;
    GLint u_plain_mvp = -1, u_plain_texture = -1;
    GLint u_mvp = -1, u_has_texture = -1, u_tinted = -1, u_base_color = -1, u_texture = -1;
    GLint u_view_projection = -1, u_line_color = -1;
    GLuint line_vao = 0;
    GLuint line_vbo = 0;
    std::unordered_map<AssetId, GpuMesh> meshes;
    std::unordered_map<AssetId, GpuTexture> textures;
    // Kept between calls so that gathering the gizmo points reuses its storage.
    std::vector<float> line_scratch;
    FrameKey frame_key;
    // What each window last presented, by window entity. render removes the entries of entities
    // that no longer have a Window.
    std::unordered_map<Entity, DrawnPicture> drawn;

    ~Renderer() { release(); }

    // Can be called repeatedly: the teardown hook calls it first, and the destructor's call then
    // finds no context and returns. The shader programs and the function table are dropped before
    // the context they were made with.
    void release() {
        if (!context || gl == nullptr) {
            return;
        }
        // Without a current surface the objects go with the context.
        gl = nullptr;
        mesh_shader.reset();
        plain_shader.reset();
        line_shader.reset();
        functions.reset();
        context.reset();
    }

    /// Links one program; on failure reports it and gives up drawing, as without a context.
    GLuint link(std::unique_ptr<QOpenGLShaderProgram>& slot, const char* vs, const char* fs) {
        LinkedProgram linked = link_shader_program(vs, fs);
        if (!linked.program) {
            log_warn(linked.error + "; nothing is drawn");
            failed = true;
            return 0;
        }
        slot = std::move(linked.program);
        return slot->programId();
    }

    // Makes the context current on the given surface, creating the context on the first call and
    // the programs, uniform locations and line buffer once it is current. Failing to create the
    // context, load the functions or link a shader is final and sets `failed`. Failing only to
    // make it current is not: the caller skips this window and tries again on a later frame.
    bool ensure_context(QWindow& surface) {
        if (failed) {
            return false;
        }
        if (!context) {
            context = std::make_unique<QOpenGLContext>();
            context->setFormat(qt::surface_format());
            if (!context->create()) {
                log_warn("no OpenGL 3.3 core context; nothing is drawn");
                failed = true;
                context.reset();
                return false;
            }
        }
        if (!context->makeCurrent(&surface)) {
            return false;
        }
        // This part needs a current context, so it comes after makeCurrent and not together with
        // the creation above. It runs once, as `gl` stays set afterwards.
        if (gl == nullptr) {
            functions = std::make_unique<QOpenGLFunctions_3_3_Core>();
            gl = functions.get();
            if (!gl->initializeOpenGLFunctions()) {
                log_warn("OpenGL 3.3 core functions are missing; nothing is drawn");
                failed = true;
                gl = nullptr;
                return false;
            }
            mesh_program = link(mesh_shader, mesh_vertex_shader, mesh_fragment_shader);
            // After one failed link the remaining programs are not tried, so only the first error
            // is logged.
            plain_program =
                failed ? 0 : link(plain_shader, mesh_vertex_shader, plain_texture_fragment_shader);
            line_program = failed ? 0 : link(line_shader, line_vertex_shader, line_fragment_shader);
            if (failed) {
                release();
                return false;
            }
            u_mvp = gl->glGetUniformLocation(mesh_program, "mvp");
            u_has_texture = gl->glGetUniformLocation(mesh_program, "has_texture");
            u_tinted = gl->glGetUniformLocation(mesh_program, "tinted");
            u_base_color = gl->glGetUniformLocation(mesh_program, "base_color_linear");
            u_texture = gl->glGetUniformLocation(mesh_program, "base_texture");
            u_plain_mvp = gl->glGetUniformLocation(plain_program, "mvp");
            u_plain_texture = gl->glGetUniformLocation(plain_program, "base_texture");
            u_view_projection = gl->glGetUniformLocation(line_program, "view_projection");
            u_line_color = gl->glGetUniformLocation(line_program, "line_color");
            gl->glGenVertexArrays(1, &line_vao);
            gl->glGenBuffers(1, &line_vbo);
            // The vertex array records both the attribute layout and line_vbo as its source.
            // draw_camera can then refill the buffer with glBufferData on every call without
            // setting the attribute again. A stride of 0 means tightly packed, here 12 bytes per
            // point.
            gl->glBindVertexArray(line_vao);
            gl->glBindBuffer(GL_ARRAY_BUFFER, line_vbo);
            gl->glEnableVertexAttribArray(0);
            gl->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
            gl->glBindVertexArray(0);
        }
        return true;
    }

    // Brings the GPU copy up to the given version and returns early when it already is, so several
    // entities can share a mesh at the cost of one upload. The names in g are made once; a later
    // version only refills the same buffers.
    void upload_mesh(AssetId id, const Mesh& mesh, std::uint64_t version) {
        GpuMesh& g = meshes[id];
        if (g.vao != 0 && g.version == version) {
            return;
        }
        if (g.vao == 0) {
            gl->glGenVertexArrays(1, &g.vao);
            gl->glGenBuffers(1, &g.vbo);
            gl->glGenBuffers(1, &g.ebo);
        }
        std::vector<float> interleaved;
        interleaved.reserve(mesh.positions.size() * 5);
        for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
            const glm::vec3& p = mesh.positions[i];
            // A mesh may have fewer uvs than positions, or none. The missing ones become (0, 0),
            // so every vertex still has its five floats.
            const glm::vec2 uv = i < mesh.uvs.size() ? mesh.uvs[i] : glm::vec2(0.0F);
            interleaved.insert(interleaved.end(), {p.x, p.y, p.z, uv.x, uv.y});
        }
        gl->glBindVertexArray(g.vao);
        gl->glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(interleaved.size() * sizeof(float)),
                         interleaved.data(), GL_STATIC_DRAW);
        // The element buffer binding is stored in the vertex array that is bound at the time. This
        // must happen between binding g.vao and unbinding it, because draw_camera binds only the
        // vertex array and then draws by index.
        gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
        gl->glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                         static_cast<GLsizeiptr>(mesh.indices.size() * sizeof(std::uint32_t)),
                         mesh.indices.data(), GL_STATIC_DRAW);
        gl->glEnableVertexAttribArray(0);
        // Each vertex takes 5 floats, 20 bytes: the position at offset 0 and the uv at offset 12,
        // after three floats.
        gl->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
        gl->glEnableVertexAttribArray(1);
        gl->glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float),
                                  reinterpret_cast<const void*>(3 * sizeof(float)));  // NOLINT
        gl->glBindVertexArray(0);
        g.count = static_cast<GLsizei>(mesh.indices.size());
        g.version = version;
    }

    /// Copies a changed image into the texture not shown last; reallocates only when size or format
    /// changed.
    void upload_texture(AssetId id, const Image& image, std::uint64_t version, RenderStats& stats) {
        GpuTexture& t = textures[id];
        if (t.ids[0] != 0 && t.version == version) {
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        const GLenum source_format = image.format == TextureFormat::Bgra8UnormSrgb ? GL_BGRA : GL_RGBA;
        // The pixels are used only when their number of bytes fits the size and format, since GL
        // reads the full rectangle from the pointer. Otherwise a new allocation gets storage with
        // undefined content, and an update in place leaves the textures as they are.
        const bool has_data = !image.data.empty() && image.data.size() == image.byte_size();
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        if (t.ids[0] == 0) {
            gl->glGenTextures(2, t.ids);
            for (const GLuint texture : t.ids) {
                gl->glBindTexture(GL_TEXTURE_2D, texture);
                gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            }
        }
        // This branch leaves `shown` alone, as both textures receive the same pixels. For example,
        // going from 640x480 to 800x600 allocates both again, while the next 800x600 version goes
        // through the branch below and writes only one.
        if (t.version == 0 || t.width != image.width || t.height != image.height ||
            t.format != image.format) {
            // Unsized internal format on purpose: see the file comment. Both get the content, so
            // whichever is drawn next shows it.
            for (const GLuint texture : t.ids) {
                gl->glBindTexture(GL_TEXTURE_2D, texture);
                gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(image.width),
                                 static_cast<GLsizei>(image.height), 0, source_format, GL_UNSIGNED_BYTE,
                                 has_data ? image.data.data() : nullptr);
            }
            t.width = image.width;
            t.height = image.height;
            t.format = image.format;
            ++stats.texture_allocations;
        } else if (has_data) {
            // With shown at 0 the update goes into ids[1] and shown becomes 1; the next one goes
            // into ids[0]. The index changes only after the upload call, so it names the texture
            // with the newest pixels.
            const int next = 1 - t.shown;
            gl->glBindTexture(GL_TEXTURE_2D, t.ids[next]);
            gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(image.width),
                                static_cast<GLsizei>(image.height), source_format, GL_UNSIGNED_BYTE,
                                image.data.data());
            t.shown = next;
        }
        t.version = version;
        ++stats.texture_uploads;
        stats.upload_ms +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    // Matches the GPU caches to the asset stores: first deletes what belongs to vanished assets,
    // then uploads what mesh entities refer to. It needs a current context, and render calls it at
    // most once per frame, before the first window is drawn. An image used by several materials is
    // thus uploaded once, because the later calls find the version already there.
    void sync_assets(World& world, RenderStats& stats) {
        auto& images = world.resource<Assets<Image>>();
        for (auto it = textures.begin(); it != textures.end();) {
            if (!images.contains_id(it->first)) {
                gl->glDeleteTextures(2, it->second.ids);
                it = textures.erase(it);
            } else {
                ++it;
            }
        }
        auto& mesh_assets = world.resource<Assets<Mesh>>();
        for (auto it = meshes.begin(); it != meshes.end();) {
            if (!mesh_assets.contains_id(it->first)) {
                gl->glDeleteVertexArrays(1, &it->second.vao);
                gl->glDeleteBuffers(1, &it->second.vbo);
                gl->glDeleteBuffers(1, &it->second.ebo);
                it = meshes.erase(it);
            } else {
                ++it;
            }
        }
        // Only what is drawn is uploaded.
        auto& materials = world.resource<Assets<StandardMaterial>>();
        // This query does not ask for a GlobalTransform, so an entity that draw_camera would still
        // pass over already has its mesh and texture uploaded.
        for (auto [e, mesh3d, material3d] : world.query<Mesh3d, MeshMaterial3d>()) {
            if (const Mesh* mesh = mesh_assets.get(mesh3d.handle)) {
                upload_mesh(mesh3d.handle.id(), *mesh, mesh_assets.version(mesh3d.handle.id()));
            }
            const StandardMaterial* material = materials.get(material3d.handle);
            if (material != nullptr && material->base_color_texture) {
                const AssetId id = material->base_color_texture->id();
                if (const Image* image = images.get_by_id(id)) {
                    upload_texture(id, *image, images.version(id), stats);
                }
            }
        }
    }

    void draw_camera(World& world, const GlobalTransform& camera_transform,
                     const PerspectiveProjection& projection) {
        // The camera's matrix places it in the world, and its inverse takes world points into the
        // camera's view. The matrix must be invertible, so a camera scaled to zero has no usable
        // view.
        const glm::mat4 view_projection = projection.matrix() * glm::inverse(camera_transform.matrix);
        auto& mesh_assets = world.resource<Assets<Mesh>>();
        auto& materials = world.resource<Assets<StandardMaterial>>();
        // Sampler uniforms belong to the program that is in use when they are set, so each program
        // is made current in turn to point its sampler at texture unit 0. The general program is
        // left in use, which is what in_use starts from.
        gl->glUseProgram(plain_program);
        gl->glUniform1i(u_plain_texture, 0);
        gl->glUseProgram(mesh_program);
        gl->glUniform1i(u_texture, 0);
        gl->glActiveTexture(GL_TEXTURE0);
        GLuint in_use = mesh_program;
        for (auto [e, mesh3d, material3d, global] : world.query<Mesh3d, MeshMaterial3d, GlobalTransform>()) {
            auto mesh_it = meshes.find(mesh3d.handle.id());
            const StandardMaterial* material = materials.get(material3d.handle);
            // Covers assets that are absent as well as meshes that were not uploaded; the entity
            // is skipped and the others are still drawn.
            if (mesh_it == meshes.end() || material == nullptr || mesh_assets.get(mesh3d.handle) == nullptr) {
                continue;
            }
            const glm::mat4 mvp = view_projection * global.matrix;
            bool has_texture = false;
            if (material->base_color_texture) {
                if (auto t = textures.find(material->base_color_texture->id()); t != textures.end()) {
                    gl->glBindTexture(GL_TEXTURE_2D, t->second.ids[t->second.shown]);
                    has_texture = true;
                }
            }
            const Color& c = material->base_color;
            const bool tinted = !(c == Color::white());
            // The plain program has no uniform for colour, so it fits only a textured mesh whose
            // base colour is exactly white, alpha included. A white base colour with alpha 0.5 is
            // tinted and goes to the general program.
            const GLuint program = has_texture && !tinted ? plain_program : mesh_program;
            // Changing program only when it differs from the last one avoids needless switches.
            // in_use must follow each glUseProgram call in this loop, or the uniforms below would
            // be set on the wrong program.
            if (program != in_use) {
                gl->glUseProgram(program);
                in_use = program;
            }
            if (program == plain_program) {
                gl->glUniformMatrix4fv(u_plain_mvp, 1, GL_FALSE, glm::value_ptr(mvp));
            } else {
                gl->glUniformMatrix4fv(u_mvp, 1, GL_FALSE, glm::value_ptr(mvp));
                gl->glUniform1i(u_has_texture, has_texture ? 1 : 0);
                // A mesh without a texture also takes the tinted path, even when it is white: the
                // shader then uses a texel of 1 and the base colour alone decides the result.
                gl->glUniform1i(u_tinted, tinted || !has_texture ? 1 : 0);
                gl->glUniform4f(u_base_color, srgb_to_linear(c.r), srgb_to_linear(c.g), srgb_to_linear(c.b),
                                c.a);
            }
            gl->glBindVertexArray(mesh_it->second.vao);
            gl->glDrawElements(GL_TRIANGLES, mesh_it->second.count, GL_UNSIGNED_INT, nullptr);
        }
        gl->glBindVertexArray(0);

        const auto* gizmos = world.get_resource<Gizmos>();
        if (gizmos == nullptr || gizmos->strips().empty()) {
            return;
        }
        line_scratch.clear();
        // All strips go into one buffer, one after the other, and are drawn below from their
        // offsets in the same order.
        for (const auto& strip : gizmos->strips()) {
            for (const auto& p : strip.points) {
                line_scratch.insert(line_scratch.end(), {p.x, p.y, p.z});
            }
        }
        gl->glUseProgram(line_program);
        gl->glUniformMatrix4fv(u_view_projection, 1, GL_FALSE, glm::value_ptr(view_projection));
        gl->glBindVertexArray(line_vao);
        gl->glBindBuffer(GL_ARRAY_BUFFER, line_vbo);
        gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(line_scratch.size() * sizeof(float)),
                         line_scratch.data(), GL_STREAM_DRAW);
        GLint first = 0;
        for (const auto& strip : gizmos->strips()) {
            const auto count = static_cast<GLsizei>(strip.points.size());
            gl->glUniform4f(u_line_color, strip.color.r, strip.color.g, strip.color.b, strip.color.a);
            // A line needs two points, so shorter strips are not drawn, but `first` still moves
            // past them. With strips of 3, 1 and 2 points, the draws start at 0 and 4, and the
            // single point at index 3 is passed over.
            if (count >= 2) {
                gl->glDrawArrays(GL_LINE_STRIP, first, count);
            }
            first += count;
        }
        gl->glBindVertexArray(0);
    }

    // Copies the back buffer into an RGBA image with the top row first and clears the request. It
    // must run before swapBuffers, since the back buffer's content is undefined after a swap.
    void read_back(FrameReadback& readback, int width, int height) {
        Image image;
        image.format = TextureFormat::Rgba8UnormSrgb;
        image.width = static_cast<std::uint32_t>(width);
        image.height = static_cast<std::uint32_t>(height);
        image.data.resize(image.byte_size());
        gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
        gl->glReadBuffer(GL_BACK);
        gl->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.data.data());
        // OpenGL rows run bottom first.
        const std::size_t row = static_cast<std::size_t>(width) * 4U;
        std::vector<std::uint8_t> tmp(row);
        // Swaps rows from the outside in and leaves the middle row of an odd height in place. With
        // a height of 5, rows 0 and 4 and rows 1 and 3 change places, and row 2 stays.
        for (int y = 0; y < height / 2; ++y) {
            std::uint8_t* a = image.data.data() + static_cast<std::size_t>(y) * row;
            std::uint8_t* b = image.data.data() + static_cast<std::size_t>(height - 1 - y) * row;
            std::memcpy(tmp.data(), a, row);
            std::memcpy(a, b, row);
            std::memcpy(b, tmp.data(), row);
        }
        readback.image = std::move(image);
        readback.requested = false;
    }
};

// The world resource through which render and the teardown hook reach the same Renderer. The
// shared pointer lets the resource be copied without copying the GL state.
struct GlRendering {
    std::shared_ptr<Renderer> renderer;
};

// A camera aimed at a window matches only that entity. With any other kind of target it matches
// whichever window has the PrimaryWindow component, so changing the primary window moves the
// camera's picture too.
bool camera_targets(World& world, const Camera& camera, Entity window) {
    if (camera.target.kind == RenderTarget::Kind::Window) {
        return camera.target.window == window;
    }
    return world.has<PrimaryWindow>(window);
}

// Gives each perspective camera the ratio of the first window it targets that has a real size, so
// 1920x1080 gives about 1.78. A window with a zero side is passed over, which avoids dividing by
// zero and keeps the previous ratio. It has to run before render in the frame, or the picture
// would use the old shape.
void update_camera_aspect(World& world) {
    for (auto [e, camera, projection] : world.query<Camera, PerspectiveProjection>()) {
        for (auto [we, window] : world.query<Window>()) {
            if (camera_targets(world, camera, we) && window.physical_width() > 0 &&
                window.physical_height() > 0) {
                projection.aspect_ratio = static_cast<float>(window.physical_width()) /
                                          static_cast<float>(window.physical_height());
                break;
            }
        }
    }
}

// Draws the windows whose picture may have changed, and skips the rest. The frame key is built
// once, before the loop, and compared with each window's last presented key. The uploads wait
// until a window really has to be drawn, so an unchanged frame does not even make the context
// current.
void render(World& world) {
    auto& renderer = *world.resource<GlRendering>().renderer;
    auto& stats = world.resource<RenderStats>();
    const auto start = std::chrono::steady_clock::now();
    stats.texture_uploads = 0;
    stats.upload_ms = 0.0;
    bool synced = false;
    const Color clear = world.resource<ClearColor>().color;
    describe_frame(world, renderer.frame_key);
    std::erase_if(renderer.drawn,
                  [&](const auto& entry) { return world.get<Window>(entry.first) == nullptr; });
    for (auto [window_entity, window] : world.query<Window>()) {
        QWindow* surface = qt::window_of(world, window_entity);
        if (surface == nullptr || !surface->isExposed()) {
            continue;
        }
        // The surface reports its size in device-independent units, while GL needs pixels. A width
        // of 801 at a ratio of 1.5 is 1201.5 and becomes 1202.
        const int width = static_cast<int>(std::lround(surface->width() * surface->devicePixelRatio()));
        const int height = static_cast<int>(std::lround(surface->height() * surface->devicePixelRatio()));
        const bool primary = world.has<PrimaryWindow>(window_entity);
        auto* readback = world.get<FrameReadback>(window_entity);
        // The redraw request stands first so that it is taken even when a readback is also
        // pending. Either one forces a draw although the key is equal: a readback needs a freshly
        // drawn back buffer.
        const bool asked =
            qt::take_redraw_request(world, window_entity) || (readback != nullptr && readback->requested);
        DrawnPicture& picture = renderer.drawn[window_entity];
        if (!asked && picture.valid && picture.width == width && picture.height == height &&
            picture.primary == primary && picture.key == renderer.frame_key) {
            // The window still shows this very picture.
            continue;
        }
        // Until the swap below nothing is known to be on the screen.
        picture.valid = false;
        if (!renderer.ensure_context(*surface)) {
            continue;
        }
        auto* gl = renderer.gl;
        if (!synced) {
            renderer.sync_assets(world, stats);
            synced = true;
        }
        gl->glBindFramebuffer(GL_FRAMEBUFFER, renderer.context->defaultFramebufferObject());
        gl->glViewport(0, 0, width, height);
        gl->glDisable(GL_CULL_FACE);
        gl->glDisable(GL_FRAMEBUFFER_SRGB);
        gl->glEnable(GL_DEPTH_TEST);
        gl->glDepthFunc(GL_LEQUAL);
        gl->glEnable(GL_BLEND);
        gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl->glClearColor(clear.r, clear.g, clear.b, clear.a);
        gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

        auto cameras = world.query<Camera, GlobalTransform, PerspectiveProjection>();
        // Lower orders are drawn first, so higher ones end up on top. The stable sort keeps
        // cameras of equal order in the sequence the query gave them.
        std::stable_sort(cameras.begin(), cameras.end(), [](const auto& a, const auto& b) {
            return std::get<1>(a).order < std::get<1>(b).order;
        });
        for (auto [camera_entity, camera, global, projection] : cameras) {
            if (!camera.is_active || !camera_targets(world, camera, window_entity)) {
                continue;
            }
            // A clear colour wipes the whole window, including what cameras of lower order have
            // drawn. Without one only depth is cleared: the earlier picture stays, and this
            // camera's meshes are not hidden behind it by old depth values.
            if (camera.clear_color) {
                const Color& c = *camera.clear_color;
                gl->glClearColor(c.r, c.g, c.b, c.a);
                gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            } else {
                gl->glClear(GL_DEPTH_BUFFER_BIT);
            }
            renderer.draw_camera(world, global, projection);
        }
        if (readback != nullptr && readback->requested) {
            gl->glFinish();
            renderer.read_back(*readback, width, height);
        }
        renderer.context->swapBuffers(surface);
        ++stats.presented;
        // Recorded only after the swap. If an earlier step leaves the loop body, `valid` stays
        // false and the window is tried again on the next frame.
        picture.key.assign(renderer.frame_key);
        picture.width = width;
        picture.height = height;
        picture.primary = primary;
        picture.valid = true;
    }
    // Gizmos last for one frame, whether or not a window was drawn, so whoever wants a line to
    // stay has to add it again each frame. Adding the same strips again gives the same key and
    // causes no redraw. Clearing must wait until after the loop, as every camera reads them.
    if (auto* gizmos = world.get_resource<Gizmos>()) {
        gizmos->clear();
    }
    ++stats.frames;
    stats.render_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Removes assets from the stores only. Their GPU copies go at the next sync_assets, which runs
// when some window is drawn again.
void drop_unused_assets(World& world) {
    world.resource<Assets<Image>>().drop_unused();
    world.resource<Assets<Mesh>>().drop_unused();
    world.resource<Assets<StandardMaterial>>().drop_unused();
}

}  // namespace

void RenderPlugin::build(App& app) const {
    app.init_resource<Assets<Image>>();
    app.init_resource<Assets<Mesh>>();
    app.init_resource<Assets<StandardMaterial>>();
    app.init_resource<ClearColor>();
    app.init_resource<RenderStats>();
    app.insert_resource(GlRendering{std::make_shared<Renderer>()});
    app.add_systems(Stage::PostUpdate, system(update_camera_aspect, "update_camera_aspect"));
    app.add_systems(Stage::Render, system(render, "render"));
    app.add_systems(Stage::Last, system(drop_unused_assets, "drop_unused_assets"));
    // Frees the GL objects at teardown instead of leaving it to whenever the last shared pointer
    // to the Renderer goes away.
    app.on_teardown([](App& a) {
        if (auto* res = a.world().get_resource<GlRendering>()) {
            res->renderer->release();
        }
    });
}

}  // namespace engine
