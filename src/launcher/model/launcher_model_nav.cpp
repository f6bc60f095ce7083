// Page navigation of the view-model.
#include "launcher/model/launcher_model.h"

void launcher_model_set_view(LauncherModel* model, int view) {
  if (!model || view < 0 || view > 9) return;
  // Leaving the lobby browser: it lists lobbies again when next opened.
  if (model->view == 3 && view != 3) model->np_list_requested = 0;
  model->view = view;
}

void launcher_model_open_config(LauncherModel* model, int player) {
  if (!model) return;
  model->config_player = player < 0 ? 0 : player > 7 ? 7 : player;
  model->view = 2;
}
