/*
 * Adds the four custom classes to the kit's factory, attempting each one even if an earlier
 * registration fails, and combines the results.
 */
#include "app/controls/control_classes.h"

#include "app/controls/chat_edit.h"
#include "app/controls/file_list.h"
#include "app/controls/path_bar.h"
#include "app/controls/sys_icon_skin.h"

bool RegisterCustomControls(SOUI::SObjectFactoryMgr &factories)
{
    bool chat = factories.RegisterWindowClass<SOUI::SChatEdit>(false);
    bool path = factories.RegisterWindowClass<SOUI::SPathBar>(false);
    bool list = factories.RegisterWindowClass<SOUI::SFileList>(false);
    bool icons = factories.RegisterSkinClass<SOUI::SSkinSystemIconList>(false);
    return chat && path && list && icons;
}
