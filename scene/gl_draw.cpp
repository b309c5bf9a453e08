/*
 * Fills section polygons through one GLU tessellator kept for the whole process, and loads the
 * view's texture. DrawTessellatedPolygon maps the points into a vertex buffer and feeds them to
 * GLU, which answers through the callbacks here with triangles, crossing vertices and errors. The
 * tessellator, shared buffer, list of crossing vertices and counters are plain statics, so calls
 * must stay on the render thread; only the texture base is atomic.
 */
#include "scene/gl_draw.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glu.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/glaux/glaux.h"

namespace {

GLUtesselator* s_tess = nullptr;
double s_shared[kTessSharedVertices][3];
std::vector<double*> s_combined;
TessStats s_stats;
std::atomic<unsigned> s_texture_base{0};

// freeglut ends the process when a font is used before glutInit, and
// glutInit ends it when it cannot open the display: try the display first.
bool FontReady() {
  // The first call decides for the whole process: a failed open stays -1 and is not retried, and
  // glutInit runs at most once.
  static int state = 0;  // 0 not tried, 1 ready, -1 no display
  if (state == 0) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
      state = -1;
    } else {
      XCloseDisplay(d);
      static int argc = 1;
      static char name[] = "turnvex";
      static char* argv[] = {name, nullptr};
      glutInit(&argc, argv);
      state = 1;
    }
  }
  return state == 1;
}

void GLAPIENTRY TessBegin(GLenum mode) { glBegin(mode); }
void GLAPIENTRY TessEnd() { glEnd(); }
void GLAPIENTRY TessVertex(void* data) { glVertex3dv(static_cast<const GLdouble*>(data)); }

void GLAPIENTRY TessErrorCallback(GLenum code) {
  // Counted before the font test, so the statistics show the error even where no text can be
  // drawn.
  ++s_stats.errors;
  s_stats.last_error = code;
  if (!FontReady()) return;
  glColor3d(0.9, 0.9, 0.9);
  glRasterPos2i(5, 5);
  const GLubyte* text = gluErrorString(code);
  if (text == nullptr) return;
  for (const GLubyte* c = text; *c != 0; ++c) glutBitmapCharacter(GLUT_BITMAP_9_BY_15, *c);
}

void GLAPIENTRY TessCombineCallback(GLdouble coords[3], void* vertex_data[4], GLfloat weight[4], void** out) {
  // GLU's coords array is valid only during the callback, so the position is copied. The weights
  // go unused because a vertex carries nothing but its position.
  auto* v = new (std::nothrow) double[3];
  if (v == nullptr) {
    *out = nullptr;
    return;
  }
  v[0] = coords[0], v[1] = coords[1], v[2] = coords[2];
  s_combined.push_back(v);
  ++s_stats.combine_made;
  *out = v;
}

using TessCallback = void(GLAPIENTRY*)();

// OpenGL 2.0 and later take textures of any size.
bool NonPowerOfTwoTextures() {
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  // The version string starts with major.minor: "2.1" passes and "1.4" does not. A null string
  // counts as an old version.
  return version != nullptr && version[0] >= '2' && version[0] <= '9' && version[1] == '.';
}

}  // namespace

void DefaultSectionVertex(const tagPoint2D& p, double out[3]) {
  // The point (-10, 30) becomes (-30, 0, -10) here and (30, 0, -10) in MirrorSectionVertex.
  out[0] = -p.y;
  out[1] = 0.0;
  out[2] = p.x;
}

void MirrorSectionVertex(const tagPoint2D& p, double out[3]) {
  out[0] = p.y;
  out[1] = 0.0;
  out[2] = p.x;
}

void DrawTessellatedPolygon(const tagPoint2D* pts, int n, SectionVertexMapping mapping) {
  if (pts == nullptr || n < 1) return;
  if (mapping == nullptr) mapping = DefaultSectionVertex;
  ++s_stats.calls;
  std::unique_ptr<double[]> heap;
  double* buffer = &s_shared[0][0];
  // 2000 points still fit the shared buffer; 2001 take a heap block of 6003 doubles, which the
  // unique_ptr frees on every return.
  if (n > kTessSharedVertices) {
    heap.reset(new (std::nothrow) double[static_cast<size_t>(n) * 3]);
    if (heap == nullptr) return;
    buffer = heap.get();
    ++s_stats.heap_blocks;
  }
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  if (s_tess == nullptr) {
    s_tess = gluNewTess();
    if (s_tess == nullptr) return;
  }
  gluTessCallback(s_tess, GLU_TESS_BEGIN, reinterpret_cast<TessCallback>(&TessBegin));
  gluTessCallback(s_tess, GLU_TESS_END, reinterpret_cast<TessCallback>(&TessEnd));
  gluTessCallback(s_tess, GLU_TESS_VERTEX, reinterpret_cast<TessCallback>(&TessVertex));
  gluTessCallback(s_tess, GLU_TESS_ERROR, reinterpret_cast<TessCallback>(&TessErrorCallback));
  gluTessCallback(s_tess, GLU_TESS_COMBINE, reinterpret_cast<TessCallback>(&TessCombineCallback));
  s_combined.clear();
  gluTessBeginPolygon(s_tess, nullptr);
  gluTessBeginContour(s_tess);
  for (int i = 0; i < n; ++i) {
    double* slot = buffer + static_cast<size_t>(i) * 3;
    mapping(pts[i], slot);
    // GLU keeps the slot's address and hands it back to TessVertex as late as gluTessEndPolygon,
    // so the buffer must neither move nor be reused before then.
    gluTessVertex(s_tess, slot, slot);
  }
  gluTessEndContour(s_tess);
  gluTessEndPolygon(s_tess);
  // Only now is GLU done with the crossing vertices; freeing them earlier would leave TessVertex
  // reading released memory.
  for (double* v : s_combined) {
    delete[] v;
    ++s_stats.combine_freed;
  }
  s_combined.clear();
}

TessStats GetTessStats() { return s_stats; }

int LoadViewTextures() {
  std::unique_ptr<GlauxImage> img = GlauxLoadDib("pic/tpos.bmp");
  if (img == nullptr) return 0;
  GLuint name = 0;
  glGenTextures(1, &name);
  s_texture_base.store(name, std::memory_order_relaxed);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // This filter samples mipmaps, so both upload branches below have to supply them, or the texture
  // is incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  GLint alignment = 4;
  // A 5-pixel RGB row takes 15 bytes, but an alignment of 4 would make GL step 16 and shear the
  // picture. The previous value goes back after the upload.
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // the rows are packed
  if (NonPowerOfTwoTextures()) {
    // Keep the picture's own size: GLU would scale it to a power of two.
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, img->width, img->height, 0, GL_RGB, GL_UNSIGNED_BYTE, img->rgb.data());
  } else {
    gluBuild2DMipmaps(GL_TEXTURE_2D, 3, img->width, img->height, GL_RGB, GL_UNSIGNED_BYTE, img->rgb.data());
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  return 1;
}

unsigned GetViewTexture(int i) { return s_texture_base.load(std::memory_order_relaxed) + static_cast<unsigned>(i); }
