// The namespaces of the system's XML files and the resource ids of their schemas. One definition for the
// drivers, the device program library and every configuration library.
#pragma once

namespace dob::schemas {

// The namespace host: every namespace is this, followed by "/UF/" and the schema's file name.
inline constexpr const char* kNamespaceHost = "http://www.dobmar.pl";

// Driver descriptors (Vazededovu.xsd, resource 5001).
inline constexpr const char* kDescriptorNamespace = "http://www.dobmar.pl/UF/Vazededovu.xsd";
// raport.xml (Raport.xsd, resource 5002).
inline constexpr const char* kReportNamespace = "http://www.dobmar.pl/UF/Raport.xsd";
// ster_uni.xml, prog_kom.xml and obroty.xml (Dane.xsd, resources 5003 to 5005).
inline constexpr const char* kDataNamespace = "http://www.dobmar.pl/UF/Dane.xsd";

// The prefix that every XPath query of the drivers uses for the file's namespace.
inline constexpr const char* kSelectionPrefix = "DobDvcUni";

// XML resource ids of the configuration libraries.
inline constexpr int kDescriptorSchemaId = 5001;
inline constexpr int kReportSchemaId = 5002;
inline constexpr int kImportedGoodsSchemaId = 5003;
inline constexpr int kGoodsResultsSchemaId = 5004;
inline constexpr int kSalesSchemaId = 5005;
inline constexpr int kBuiltinDescriptorId = 5010;

}  // namespace dob::schemas
