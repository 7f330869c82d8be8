// OpenGL renderer (being written).
#include "engine/app.hpp"
#include "engine/camera.hpp"
#include "engine/image.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "engine/render.hpp"

namespace engine {

void RenderPlugin::build(App& app) const {
    app.init_resource<Assets<Image>>();
    app.init_resource<Assets<Mesh>>();
    app.init_resource<Assets<StandardMaterial>>();
    app.init_resource<ClearColor>();
    app.init_resource<RenderStats>();
}

}  // namespace engine
