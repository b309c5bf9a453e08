// Process-wide drawing helpers of the scene's models: the polygon filler of
// section faces and tool faces, and the view's textures. Render thread only
// (the thread whose context is current).
#pragma once

#include "platform/geom/geom.h"

// Turns a turning-plane point into a 3D vertex (x, y, z).
using SectionVertexMapping = void (*)(const tagPoint2D& p, double out[3]);

// (u, v) to (-v, 0, u): the section in the plane y = 0, v on the -x side.
void DefaultSectionVertex(const tagPoint2D& p, double out[3]);
// (u, v) to (v, 0, u): the section mirrored about the axis.
void MirrorSectionVertex(const tagPoint2D& p, double out[3]);

// Fills the closed polygon pts[0..n-1] (any orientation, concave or
// self-intersecting, odd winding rule) through one GLU tessellator; front
// and back faces are filled. The triangles keep the polygon's turning
// sense. Up to kTessSharedVertices points use a shared vertex buffer, more
// a heap block; vertices the tessellator adds at crossings are freed before
// the call returns. A tessellator error is written at raster position (5, 5)
// in freeglut's 9 x 15 font when an X display can be opened, else not shown.
void DrawTessellatedPolygon(const tagPoint2D* pts, int n, SectionVertexMapping mapping = DefaultSectionVertex);

inline constexpr int kTessSharedVertices = 2000;

// What the filler did so far in this process (tests).
struct TessStats {
  long calls = 0;
  long heap_blocks = 0;       // calls that used a heap block
  long combine_made = 0;      // vertices added at crossings
  long combine_freed = 0;
  long errors = 0;            // error callbacks
  unsigned last_error = 0;    // its GLU error code
};
TessStats GetTessStats();

// Loads the view textures ("pic/tpos.bmp" relative to the current folder)
// into the current context; 0 when the picture is missing or unreadable
// (drawing goes on without it). The first texture name becomes the base.
int LoadViewTextures();
// Texture name base + i (base 0 before textures were loaded).
unsigned GetViewTexture(int i);
