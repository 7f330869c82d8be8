// Shader programs on the test display's OpenGL: a good pair links, and a shader that does not
// compile or a program that does not link comes back as an error with the driver's log.
#include <gtest/gtest.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <string>

#include "qt_backend.hpp"
#include "shader_program.hpp"

// Qt's session-bus connection keeps a buffer for the life of the process; not ours to free.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
    return "leak:libdbus-1.so\n";
}

namespace engine {
namespace {

const char* const good_vertex = R"(#version 330 core
layout(location = 0) in vec3 position;
void main() { gl_Position = vec4(position, 1.0); }
)";
const char* const good_fragment = R"(#version 330 core
out vec4 color;
void main() { color = vec4(1.0); }
)";
// Compiles, but a program needs a main.
const char* const vertex_without_main = R"(#version 330 core
void helper() {}
)";

struct Case {
    const char* name;
    const char* vertex;
    const char* fragment;
    const char* error_start;  // null: links
};

TEST(ShaderProgram, LinksOrReportsWhyNot) {
    qt::ensure_application();
    QOpenGLContext context;
    context.setFormat(qt::surface_format());
    ASSERT_TRUE(context.create());
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    ASSERT_TRUE(context.makeCurrent(&surface));

    const Case cases[] = {
        {"good pair", good_vertex, good_fragment, nullptr},
        {"vertex does not compile", "#version 330 core\nvoid main() { gl_Position = nope; }\n", good_fragment,
         "shader does not compile: "},
        {"fragment does not compile", good_vertex, "#version 330 core\nvoid main() { undefined(); }\n",
         "shader does not compile: "},
        {"no main", vertex_without_main, good_fragment, "shader program does not link: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LinkedProgram linked = link_shader_program(c.vertex, c.fragment);
        if (c.error_start == nullptr) {
            ASSERT_NE(linked.program, nullptr);
            EXPECT_TRUE(linked.program->isLinked());
            EXPECT_EQ(linked.error, "");
        } else {
            EXPECT_EQ(linked.program, nullptr);
            EXPECT_EQ(linked.error.rfind(c.error_start, 0), 0U) << linked.error;
            // The driver's log says why.
            EXPECT_GT(linked.error.size(), std::string(c.error_start).size()) << linked.error;
        }
    }
    context.doneCurrent();
}

}  // namespace
}  // namespace engine
