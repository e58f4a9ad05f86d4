/*
 * Holds the registrar script texts for one driver's class entry, its driver key and the clean-up
 * of that key, and the calls that register a driver's values for their marks. classScript builds
 * the class text from a shared head and tail around the server part, and the other two scripts are
 * returned as stored. The add...Marks functions only register replacements, so they must be called
 * on the same registrar that then runs the script. %MODULE% is left for the caller to add.
 */
#include "framework/models/driverscripts.h"

namespace dob::models {
namespace {

// Leaves the CLSID entry's braces open so that a server part can be appended; kClassTail then
// closes all five of them.
constexpr std::string_view kClassHead = R"(HKLM
{
  NoRemove SOFTWARE
  {
    NoRemove Classes
    {
      '%PROGID%.%VERSION%' = s '%DESCRIPTION%'
      {
        CLSID = s '%CLSID%'
      }
      '%PROGID%' = s '%DESCRIPTION%'
      {
        CLSID = s '%CLSID%'
        CurVer = s '%PROGID%.%VERSION%'
      }
      NoRemove CLSID
      {
        ForceRemove %CLSID% = s '%DESCRIPTION%'
        {
          ProgID = s '%PROGID%.%VERSION%'
          VersionIndependentProgID = s '%PROGID%'
)";

constexpr std::string_view kLocalServer = R"(          LocalServer32 = s '%MODULE%'
          val AppID = s '%APPID%'
)";

// The in-process variant has no %APPID% mark, which matches addClassMarks skipping APPID when
// appId is nullptr.
constexpr std::string_view kInprocServer = R"(          ForceRemove 'Programmable'
          InprocServer32 = s '%MODULE%'
          {
            val ThreadingModel = s 'Free'
          }
)";

constexpr std::string_view kClassTail = R"(        }
      }
    }
  }
}
)";

constexpr std::string_view kDriverKeyScript = R"(HKLM
{
  SOFTWARE
  {
    Dobmar
    {
      Ziverarero2
      {
        '%KINDFOLDER%'
        {
          %CARDCLSID% = s 'uni'
          {
            val Nazwa = s '%NAME%'
            val Producent = s 'Dobmar'
            Delete Modele
            Pliki
            {
              val '%CONFIGFILE%' = s '0'
              val '%DIALOGSFILE%' = s '1'
              val '%DRIVERFILE%' = s '1'
              val '%NAME%.chm' = s '0'
            }
          }
        }
      }
    }
  }
}
)";

// Uses only the KINDFOLDER and CARDCLSID marks, so addDriverKeyMarks registers more replacements
// than this text needs.
constexpr std::string_view kCleanUpScript = R"(HKLM
{
  SOFTWARE
  {
    Dobmar
    {
      Ziverarero2
      {
        '%KINDFOLDER%'
        {
          %CARDCLSID% = s ''
          {
            Delete Modele
            Delete Pliki
          }
        }
      }
    }
  }
}
)";

std::string joined(std::string_view server) {
  std::string script(kClassHead);
  script += server;
  script += kClassTail;
  return script;
}

}  // namespace

// Each variant is built once, on first use. Function-local statics are initialised exactly once
// even with concurrent callers, and the returned references stay valid for the rest of the
// program.
const std::string& classScript(bool localServer) {
  static const std::string local = joined(kLocalServer);
  static const std::string inproc = joined(kInprocServer);
  return localServer ? local : inproc;
}

void addClassMarks(dob::com::Registrar& registrar, const DriverClass& driverClass) {
  registrar.addReplacement("PROGID", driverClass.progId);
  registrar.addReplacement("VERSION", driverClass.version);
  registrar.addReplacement("DESCRIPTION", driverClass.description);
  registrar.addReplacement("CLSID", driverClass.clsid);
  if (driverClass.appId != nullptr) registrar.addReplacement("APPID", driverClass.appId);
}

const std::string& driverKeyScript() {
  static const std::string script(kDriverKeyScript);
  return script;
}

const std::string& driverCleanUpScript() {
  static const std::string script(kCleanUpScript);
  return script;
}

void addDriverKeyMarks(dob::com::Registrar& registrar, const DriverKey& key) {
  registrar.addReplacement("KINDFOLDER", key.kindFolder);
  registrar.addReplacement("CARDCLSID", key.cardClsid);
  registrar.addReplacement("NAME", key.name);
  registrar.addReplacement("CONFIGFILE", key.configFile);
  registrar.addReplacement("DIALOGSFILE", key.dialogsFile);
  registrar.addReplacement("DRIVERFILE", key.driverFile);
}

}  // namespace dob::models
