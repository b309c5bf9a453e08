/*
 * Carries a tool's six settings through assignment and the archive; only loading goes on to
 * rebuild the outlines, so an assigned tool keeps its old ones until BuildOutline runs.
 */
#include "scene/cut_tool.h"

TVX_IMPLEMENT_SERIAL(CCutTool, CObject, 0)

CCutTool::CCutTool() = default;

CCutTool::~CCutTool() {
  m_cutting.FreeAllVertex();
  m_holder.FreeAllVertex();
  m_whole.FreeAllVertex();
}

CCutTool& CCutTool::operator=(const CCutTool& other) {
  m_insert_kind = other.m_insert_kind;
  m_insert_index = other.m_insert_index;
  m_holder_kind = other.m_holder_kind;
  m_holder_index = other.m_holder_index;
  m_tool_length = other.m_tool_length;
  m_nose_radius = other.m_nose_radius;
  return *this;
}

void CCutTool::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << m_tool_length << m_nose_radius << m_insert_kind << m_insert_index << m_holder_kind << m_holder_index;
    return;
  }
  // Must read in the order the store branch writes, because the record has no field tags.
  ar >> m_tool_length >> m_nose_radius >> m_insert_kind >> m_insert_index >> m_holder_kind >> m_holder_index;
  BuildOutline();
}
