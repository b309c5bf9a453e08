// A static machine part (bed, headstock, rails, slide, turret cover, nut):
// an STL mesh placed by a translation and a rotation and compiled into a
// display list when constructed, so it is made only while the view's
// OpenGL context is current (render thread).
#pragma once

#include "meshkit/meshkit.h"

class CMachinePartModel : public CDispListSTLModel {
 public:
  CMachinePartModel(const char* path, const tagVector3D& translation, ModelMatrial material)
      : CDispListSTLModel(path, translation, material) {}
  CMachinePartModel(const char* path, const tagVector3D& translation, float angle, const tagVector3D& axis,
                    ModelMatrial material)
      : CDispListSTLModel(path, translation, angle, axis, material) {}
  ~CMachinePartModel() override;
};
