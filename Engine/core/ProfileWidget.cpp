/*
 * Defines the profile widget's frame update and render; both bodies are empty.
 */
#include "core/ProfileWidget.h"

namespace GAME {

void ProfileWidget::UpdateProfile() {}

void ProfileWidget::Render(GraphicsCanvas&) {}

} // namespace GAME
