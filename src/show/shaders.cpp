/*
 * Creates a separate vertex and pixel program for each buffer it is given.
 */
#include "show/shaders.h"

#include "sceneshaders.h"
#include "show/framework.h"

void attachScenePrograms(device* d, vertexBuffer& buffer) {
    buffer.vertexShader = d->createVertexShader(sceneVertexProgram());
    buffer.pixelShader = d->createPixelShader(scenePixelProgram());
}
