"""Bildra integration: the compiled ``bildra`` module and the OAPI enumerations."""
