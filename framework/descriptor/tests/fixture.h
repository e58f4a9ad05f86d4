// Test helpers: a loaded configuration library, descriptors written from UTF-8 snippets into a private folder
// (code page 1250 on disk), and models found in them.
#pragma once

#include "configlibs/registerconfig/registerconfig.h"
#include "framework/descriptor/descriptorxml.h"
#include "framework/descriptor/kindwords.h"
#include "framework/util/lasterror.h"
#include "platform/text/codepage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

namespace descriptor_test {

inline std::string cp(std::string_view utf8) { return dob::text::utf8ToCp1250(utf8); }

// A `Model` element (UTF-8).
inline std::string modelXml(const std::string& name, const std::string& body = {},
                            const std::string& attributes = {}, const std::string& producer = "Producent modelu") {
    return "<Model" + attributes + "><Nazwa>" + name + "</Nazwa><Producent>" + producer + "</Producent>" + body +
           "</Model>";
}

// A `Sterownik` element with its models (UTF-8).
inline std::string driverXml(const std::string& typ, const std::string& producer, const std::string& models,
                             const std::string& plikExe = "devprog") {
    return "<Sterownik typ=\"" + typ + "\"><Nazwa>Sterownik " + producer + "</Nazwa><Producent>" + producer +
           "</Producent><Wersja>7</Wersja><PlikExe>" + plikExe + "</PlikExe><WWW>http://example.org</WWW>"
           "<Link>link</Link><Modele>" + models + "</Modele></Sterownik>";
}

// A whole descriptor (code page 1250 bytes).
inline std::string descriptorBytes(const std::string& drivers) {
    return cp("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n"
              "<Vazededovu xmlns=\"http://www.dobmar.pl/UF/Vazededovu.xsd\" wersja=\"1.0\">\n" +
              drivers + "\n</Vazededovu>\n");
}

// A descriptor with one cash-register driver of "Dobmar" holding one model "X" with the body.
inline std::string cashRegisterModel(const std::string& body, const std::string& typ = "Kasa fiskalna") {
    return descriptorBytes(driverXml(typ, "Dobmar", modelXml("X", body)));
}

class DescriptorTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitVidUZCfg();
        std::string pattern = (std::filesystem::temp_directory_path() / "dob-descriptor-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        clearLastError();
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string write(const std::string& name, const std::string& bytes) const {
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
        return (folder_ / name).string();
    }

    // Loads bytes as a descriptor and finds the model; fails the test when either fails.
    dob::xml::Node modelOf(const std::string& bytes, LONG deviceKind = kDeviceKindCashRegister,
                           const std::string& name = "X", const std::string& producer = "") {
        dob::xml::Document document;
        const std::string path = write("model.xml", bytes);
        EXPECT_EQ(dob::descriptor::loadDescriptor(document, path), S_OK) << lastErrorText();
        dob::xml::Node driver;
        dob::xml::Node model;
        EXPECT_EQ(findModelNode(document, driver, model, deviceKind, cp(name), cp(producer)), 1) << lastErrorText();
        return model;
    }

    std::filesystem::path folder_;
};

}  // namespace descriptor_test
