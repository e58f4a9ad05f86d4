// Runs registrar scripts (the ATL registrar syntax) over the registry.
//
//   HKLM
//   {
//     NoRemove SOFTWARE
//     {
//       NoRemove Classes
//       {
//         'Dobmar.Thermal.2' = s 'Thermal Driver'
//         {
//           CLSID = s '{A9DC91A3-CDFE-11d5-ACB0-0000E8ECB447}'
//         }
//         NoRemove CLSID
//         {
//           ForceRemove {A9DC91A3-CDFE-11d5-ACB0-0000E8ECB447} = s 'Thermal Driver'
//           {
//             InprocServer32 = s '%MODULE%'
//             {
//               val ThreadingModel = s 'Free'
//             }
//           }
//         }
//       }
//     }
//   }
//
// Roots: HKLM, HKCR, HKCU, HKU and their long names. A key is an optional marking (NoRemove, ForceRemove,
// Delete), a name (bare or in single quotes, '' for a quote), an optional default value and an optional body.
// `val name = <type> 'data'` sets a named value. Types: s (string), d (number, decimal or 0x hex, 32 bits),
// b (hexadecimal bytes). %NAME% is replaced from the replacement map (names ignore case; %% is a percent
// sign); replacements are applied to each name and datum after the script is split into tokens, so a value
// can never change the structure of the script.
//
// Register mode: Delete keys are deleted with their subtree (their body is not run); ForceRemove keys are
// deleted and written again; other keys are created or opened; values are written.
// Unregister mode: ForceRemove and Delete keys are deleted with their subtree; `val` values are deleted (unless
// marked NoRemove); other keys are deleted after their body when they hold neither subkeys nor named values
// (values written by others keep a key); NoRemove keys are never deleted.
//
// The whole script is parsed before the registry is touched: a script with a syntax error changes nothing.
// Texts are code page 1250 bytes.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/com/hresult.h"

namespace dob::com {

class Registrar {
 public:
  // Sets the text %name% stands for (MODULE is the usual one: the full path of the server module).
  void addReplacement(std::string_view name, std::string_view value);
  void clearReplacements();

  HRESULT registerScript(std::string_view script);
  HRESULT unregisterScript(std::string_view script);

  // What went wrong in the last run ("line 12: ..."), empty after a success.
  const std::string& lastError() const noexcept { return lastError_; }

 private:
  HRESULT run(std::string_view script, bool registering);

  std::map<std::string, std::string> replacements_;  // key: upper-case name
  std::string lastError_;
};

}  // namespace dob::com
