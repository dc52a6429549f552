/* What passes between the IM service and a service module library: the C
 * declarations a module is built against. A module is a shared object that
 * exports these entry points by their plain C names.
 *
 *   ModuleInit(name, paths, callback)
 *     Called once when the library is loaded; 0 accepts the module, anything
 *     else refuses it (the library is then closed again). name: the service
 *     JID. paths: the config folder, "|", and the folder of the library, both
 *     with their trailing "/". callback: where the module hands stanzas back;
 *     it stays valid until the program ends and may be called from any
 *     thread, also from inside ModuleInit.
 *   ModuleDone, ModuleXML
 *     Looked up and kept with the module; the IM core does not call them.
 *
 *   callback(reserved, jid, stanza)
 *     reserved: 0. jid: the user the stanza is for. stanza: one XML stanza.
 *     Both zero-terminated UTF-8, read before the call returns. Returns 0.
 *
 * Texts are only read during the call; the module keeps its own copies. */
#ifndef CORVANE_IM_MODULE_CONTRACT_H
#define CORVANE_IM_MODULE_CONTRACT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*TIMModuleCallbackFunction)(int32_t reserved, const char* jid, const char* stanza);
typedef int32_t (*TIMModuleInitFunction)(const char* name, const char* paths, TIMModuleCallbackFunction callback);

#define CORVANE_IM_MODULE_INIT "ModuleInit"
#define CORVANE_IM_MODULE_DONE "ModuleDone"
#define CORVANE_IM_MODULE_XML "ModuleXML"

#ifdef __cplusplus
}
#endif

#endif
