// bildra and framon are one design; this is what differs between them.
#pragma once
#include "rt.hpp"

struct SessionProgram {
    const char* enums_module;      // "tessra.external.bildra.enums"
    const char* analysis_class;    // "BILDRAAnalysis"
    const char* connection_class;  // "BILDRAConnection"
    const char* integration;       // "bildra"
    const char* worker_kind;       // "bildraconnect"
    const char* connect_version;   // version marker of the connection class and connect
    const char* program;           // "Bildra", as the documentation names it
    const char* alias;             // "bildra", as in tsr.bildra
    const char* model_file;        // "model.bqm"
    const char* oapi_help;         // how the documentation names the OAPI help file
};

void session_body(const rt::Module& m, const SessionProgram& p);
